// main of the in-process test programs: every test runs with the kernels
// at the block width that KELVARIN_TEST_WIDTH names (scalar, 16 or 32; the
// widest the processor has when it is unset). CTest runs each program once
// per width (tests/CMakeLists.txt), so that every width is tested on any
// machine that has it; a width the processor lacks skips every test, with
// the reason.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "seams.h"
#include "src/simd.h"

using namespace kelvarin;

namespace {

struct width_choice {
    const char* name;
    int width;
};
constexpr width_choice WIDTHS[] = {{"scalar", simd::SCALAR}, {"16", simd::WIDE16}, {"32", simd::WIDE32}};

class kernel_width_environment : public testing::Environment {
public:
    explicit kernel_width_environment(const char* name) : name_(name) {}
    void SetUp() override
    {
        for (const width_choice& w : WIDTHS) {
            if (std::strcmp(name_, w.name) != 0)
                continue;
            if (!simd::use_width(w.width))
                GTEST_SKIP() << "this processor has no " << name_ << "-byte kernels";
            return;
        }
        FAIL() << "KELVARIN_TEST_WIDTH=" << name_ << " is none of scalar, 16, 32";
    }

private:
    const char* name_;
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const char* name = std::getenv("KELVARIN_TEST_WIDTH"))
        testing::AddGlobalTestEnvironment(new kernel_width_environment(name));
    return RUN_ALL_TESTS();
}
