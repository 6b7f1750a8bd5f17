// strup: the escaped copies of free-text values, and the scratch buffer's
// capacity, over the tables in tests/support/escape_cases (which the model's
// escaper is held to as well).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "escape_cases.h"
#include "harness.h"
#include "memory.h"
#include "strup.h"

namespace {

// Records the size of every allocation made through the memory hooks.
std::vector<size_t> allocations;
void* recording_malloc(size_t n)
{
    allocations.push_back(n);
    return std::malloc(n);
}

// The scratch buffer as main sets it up, and allocations recorded.
class Strup : public testing::Test {
protected:
    void SetUp() override
    {
        harness::reset();
        glob_busize = GLOB_BU_INITIAL;
        glob_bu = static_cast<char*>(std::malloc(GLOB_BU_INITIAL));
        allocations.clear();
        kv_malloc_hook = recording_malloc;
    }
    void TearDown() override
    {
        kv_malloc_hook = std::malloc;
        harness::reset();
    }

    // strup of `in` as a string; checks that the result is a new block of
    // exactly its length plus one, and that the input is left alone.
    std::string escape(const std::string& in)
    {
        std::string before = in;
        allocations.clear();
        char* r = strup(in.c_str());
        EXPECT_EQ(in, before);
        EXPECT_NE(r, glob_bu);
        EXPECT_FALSE(allocations.empty());
        if (!allocations.empty()) {
            EXPECT_EQ(allocations.back(), std::strlen(r) + 1) << "the copy is exactly as long as needed";
        }
        std::string s(r);
        std::free(r);
        return s;
    }
};

}  // namespace

TEST_F(Strup, EscapedCopies)
{
    for (const auto& c : escape_cases::escapes()) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escape(c.in), c.out);
    }
}

TEST_F(Strup, ScratchBufferCapacity)
{
    // The table's capacities are literal; a step whose capacity differs from
    // the one before must have replaced the buffer by one of exactly that
    // size, and any other step must have kept the buffer.
    size_t capacity = GLOB_BU_INITIAL;
    for (const auto& step : escape_cases::scratch_steps()) {
        SCOPED_TRACE(step.what);
        char* before = glob_bu;
        std::string out = escape(step.in);
        EXPECT_TRUE(out == step.out) << out.size() << " bytes";
        EXPECT_EQ(glob_busize, step.capacity);
        if (step.capacity != capacity) {
            ASSERT_EQ(allocations.size(), 2u);  // the new scratch buffer, then the copy
            EXPECT_EQ(allocations[0], step.capacity);
        } else {
            EXPECT_EQ(glob_bu, before);
            EXPECT_EQ(allocations.size(), 1u);  // only the copy
        }
        capacity = step.capacity;
    }
}
