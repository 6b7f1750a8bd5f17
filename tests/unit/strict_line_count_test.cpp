// kelvarin-strict's count of line feeds, at the kernel width of the run
// (see width_main.cpp), against a count one byte at a time: every length
// from nothing to a few of the widest blocks, at every offset from a block
// boundary, with line feeds right after the end that must not count; and
// runs long enough that the per-lane counters are summed several times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "src/strict/line_count.h"

using namespace kelvarin;

namespace {

uint64_t count_one_by_one(const char* p, const char* end)
{
    return static_cast<uint64_t>(std::count(p, end, '\n'));
}

TEST(LineCount, EveryLengthAndOffsetAsAByteCount)
{
    std::mt19937 rng(23);
    std::vector<char> buf(64 + 64 + 200 + 64);
    for (size_t len = 0; len <= 200; ++len)
        for (size_t offset = 0; offset < 64; ++offset) {
            std::fill(buf.begin(), buf.end(), '\n');  // before and after the data too
            auto base = reinterpret_cast<uintptr_t>(buf.data());
            char* p = buf.data() + (64 - base % 64) % 64 + offset;
            // Dense and sparse line feeds, and bytes that differ from one in a bit.
            unsigned density = 1 + static_cast<unsigned>(len % 5);
            for (size_t i = 0; i < len; ++i)
                p[i] = rng() % density == 0 ? '\n' : "a\x0b\x8a\x0e\x02"[rng() % 5];
            ASSERT_EQ(strict::count_line_feeds(p, p + len), count_one_by_one(p, p + len))
                << len << " bytes at offset " << offset;
        }
}

TEST(LineCount, LongRunsOfLineFeeds)
{
    // Each lane counts up to 255 blocks before the lanes are summed: runs of
    // line feeds only, around multiples of that for the 16- and 32-byte
    // blocks, where a counter that wrapped would lose 256.
    for (size_t n : {size_t{16 * 255}, size_t{16 * 255 + 1}, size_t{16 * 256}, size_t{32 * 255 - 1},
                     size_t{32 * 255}, size_t{32 * 256 + 17}, size_t{3 * 32 * 255 + 5}}) {
        std::string s(n, '\n');
        ASSERT_EQ(strict::count_line_feeds(s.data(), s.data() + n), n) << n << " line feeds";
        s[n / 2] = 'x';
        ASSERT_EQ(strict::count_line_feeds(s.data(), s.data() + n), n - 1) << n << " bytes, one not a line feed";
    }
}

}  // namespace
