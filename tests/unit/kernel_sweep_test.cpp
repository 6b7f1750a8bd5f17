// kelvarin's kernels at every width this processor has, swept over the
// lengths and offsets where their blocks meet the end of the data: the
// digit skip, the string-body stop and the copy, each against a reading
// one byte at a time. The scanner and the conversion use them only at the
// width in use; here each width is called directly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/simd.h"

using namespace kelvarin;

namespace {

using skip_fn = const char* (*)(const char*);
using stop_fn = const char* (*)(const char*, char, bool);

template <class V>
const char* skip_at(const char* p)
{
    return simd::skip_digits_with<V>(p);
}
template <class V>
const char* stop_at(const char* p, char quote, bool after_backslash)
{
    return simd::body_stop_with<V>(p, quote, after_backslash);
}
#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 const char* skip_32(const char* p)
{
    return simd::skip_digits_with<simd::vec32>(p);
}
KELVARIN_AVX2 const char* stop_32(const char* p, char quote, bool after_backslash)
{
    return simd::body_stop_with<simd::vec32>(p, quote, after_backslash);
}
#endif

struct Width {
    const char* name;
    int width;
    skip_fn skip;
    stop_fn stop;
};

std::vector<Width> widths()
{
    std::vector<Width> all = {{"scalar", simd::SCALAR, skip_at<simd::vec8>, stop_at<simd::vec8>}};
#if defined(KELVARIN_SIMD_16)
    all.push_back({"16", simd::WIDE16, skip_at<simd::vec16>, stop_at<simd::vec16>});
#endif
#if defined(KELVARIN_SIMD_AVX2)
    if (simd::width_available(simd::WIDE32))
        all.push_back({"32", simd::WIDE32, skip_32, stop_32});
#endif
    return all;
}

// A buffer aligned to 64 bytes holding s at `offset`, then simd::PAD bytes
// of `pad`.
struct Placed {
    std::vector<char> buf;
    char* p;
    Placed(const std::string& s, size_t offset, char pad) : buf(64 + offset + s.size() + simd::PAD, pad)
    {
        auto base = reinterpret_cast<uintptr_t>(buf.data());
        p = buf.data() + (64 - base % 64) % 64 + offset;
        std::memcpy(p, s.data(), s.size());
    }
};

TEST(KernelSweep, DigitSkipStopsAtTheFirstOtherByte)
{
    for (const Width& w : widths())
        for (size_t len = 0; len <= 100; ++len)
            for (size_t offset = 0; offset < 64; ++offset)
                for (char after : {'\0', 'x', '.', '/', ':'}) {
                    // Digits after the end as well: the stop must be the
                    // byte that ends the run, not the block's end.
                    Placed at(std::string(len, '7') + after, offset, '5');
                    ASSERT_EQ(w.skip(at.p) - at.p, static_cast<ptrdiff_t>(len))
                        << "width " << w.name << ", " << len << " digits at offset " << offset;
                }
}

// The body stop one byte at a time: a 0 byte, or the quote unless the byte
// before it is a backslash.
size_t body_stop_reference(const std::string& s, char quote, bool after_backslash)
{
    for (size_t i = 0; i < s.size(); ++i) {
        bool escaped = i ? s[i - 1] == '\\' : after_backslash;
        if (s[i] == '\0' || (s[i] == quote && !escaped))
            return i;
    }
    return s.size();
}

TEST(KernelSweep, BodyStopAgreesWithAByteReading)
{
    std::mt19937 rng(17);
    const char bytes[] = {'a', '\\', '\'', '"', '\\', 'b'};
    for (const Width& w : widths())
        for (int n = 0; n < 3000; ++n) {
            std::string s;
            for (size_t len = rng() % 100; len > 0; --len)
                s += bytes[rng() % sizeof bytes];
            s += '\0';  // the end marker of padded data
            char quote = n % 2 ? '\'' : '"';
            bool after_backslash = n % 3 == 0;
            size_t offset = static_cast<size_t>(n) % 64;
            Placed at(s, offset, '\'');
            ASSERT_EQ(static_cast<size_t>(w.stop(at.p, quote, after_backslash) - at.p),
                      body_stop_reference(s, quote, after_backslash))
                << "width " << w.name << ", offset " << offset << ", bytes '" << s.substr(0, s.size() - 1) << "'";
        }
}

TEST(KernelSweep, CopyWritesTheBytesAndStaysWithinThePadding)
{
    for (size_t len = 0; len <= 200; ++len)
        for (size_t offset = 0; offset < 64; offset += 7) {
            std::string s(len, '\0');
            for (size_t i = 0; i < len; ++i)
                s[i] = static_cast<char>('A' + i % 26);
            Placed from(s, offset, '#');
            std::vector<char> to(offset + len + simd::PAD + 16, '=');
            char* o = to.data() + offset;
            char* end = simd::copy(simd::padded_out{o}, simd::padded{from.p}, len);
            ASSERT_EQ(end, o + len);
            ASSERT_EQ(std::string(o, len), s) << len << " bytes at offset " << offset;
            for (size_t i = offset + len + simd::PAD; i < to.size(); ++i)
                ASSERT_EQ(to[i], '=') << "written past the padding, " << len << " bytes";
        }
}

}  // namespace
