// strup: the escaped copies of free-text values, and the scratch buffer's
// capacity.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    // A backslash here is one backslash byte.
    struct {
        const char* in;
        const char* out;
    } const table[] = {
        {"", ""},
        {"fish & chips", "fish &amp; chips"},
        {"&amp;", "&amp;"},
        {"&lt;b&gt; &quot;x&quot; &apos;", "&lt;b&gt; &quot;x&quot; &apos;"},
        {"&#39;", "&amp;#39;"},
        {"&AMP;", "&amp;AMP;"},
        {"a&am", "a&amp;am"},
        {"&quot", "&amp;quot"},
        {"&lt &gtx &apos &ampx", "&amp;lt &amp;gtx &amp;apos &amp;ampx"},
        {"\\lt \\q", "&amp;lt &amp;q"},
        {"&", "&amp;"},
        {"\\", "&amp;"},
        {"it\\'s", "it&apos;s"},
        {"a\\nb", "a&amp;nb"},
        {"\\amp;", "\\amp;"},
        {"\\apos;\\lt;\\gt;\\quot;", "\\apos;\\lt;\\gt;\\quot;"},
        {"\\\\'", "&amp;&apos;"},
        {"\\'\\'", "&apos;&apos;"},
        {"&&amp;", "&amp;&amp;"},
        {"x<br />y<br />z", "x ## y ## z"},
        {"if 1 < 2 then", "if 1  ## en"},
        {"<&amp;x", " ## x"},
        {"a<b", "a ## "},
        {"<", " ## "},
        {"<<<<<<<", " ##  ## "},
        {"<abcd\\'s", " ## 's"},  // the run takes the backslash, the quote is left
        {"x > y", "x > y"},
        {"'\"\t\x01\x7f\xc3\xa9\xff", "'\"\t\x01\x7f\xc3\xa9\xff"},
        // Runs of plain bytes longer than sixteen before and after the marks.
        {"0123456789abcdefghij&x0123456789abcdefghij", "0123456789abcdefghij&amp;x0123456789abcdefghij"},
        {"0123456789abcdef<0123456789abcdef\\'0123456789abcdef&lt;",
         "0123456789abcdef ## 56789abcdef&apos;0123456789abcdef&lt;"},
        {"0123456789abcdefghijklmnopqrstu\\", "0123456789abcdefghijklmnopqrstu&amp;"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escape(c.in), c.out);
    }
}

TEST_F(Strup, ScratchBufferCapacity)
{
    char* initial = glob_bu;

    // 2047 bytes need 10236: the buffer is kept, and the only allocation
    // is the copy.
    EXPECT_EQ(escape(std::string(2047, 'x')), std::string(2047, 'x'));
    EXPECT_EQ(glob_bu, initial);
    EXPECT_EQ(glob_busize, 10240u);
    EXPECT_EQ(allocations.size(), 1u);

    // 2048 bytes need 10241, even when nothing expands.
    EXPECT_EQ(escape(std::string(2048, 'x')), std::string(2048, 'x'));
    EXPECT_EQ(glob_busize, 10241u);
    ASSERT_EQ(allocations.size(), 2u);  // the new scratch buffer, then the copy
    EXPECT_EQ(allocations[0], 10241u);
    char* grown = glob_bu;

    // 2048 ampersands fill it to the last byte but the terminator.
    std::string amps;
    for (int i = 0; i < 2048; ++i)
        amps += "&amp;";
    std::string out = escape(std::string(2048, '&'));
    EXPECT_EQ(out.size(), 10240u);
    EXPECT_TRUE(out == amps);
    EXPECT_EQ(glob_busize, 10241u);
    EXPECT_EQ(glob_bu, grown);
    EXPECT_EQ(allocations.size(), 1u);

    // A shorter value reuses it; a longer one replaces it by 5n + 1 bytes.
    EXPECT_EQ(escape("fish & chips"), "fish &amp; chips");
    EXPECT_EQ(glob_busize, 10241u);
    EXPECT_EQ(glob_bu, grown);
    EXPECT_EQ(allocations.size(), 1u);
    std::string big(3000, '\\');
    std::string big_out;
    for (int i = 0; i < 3000; ++i)
        big_out += "&amp;";
    EXPECT_TRUE(escape(big) == big_out);
    EXPECT_EQ(glob_busize, 15001u);
    ASSERT_EQ(allocations.size(), 2u);  // the new scratch buffer, then the copy
    EXPECT_EQ(allocations[0], 15001u);

    // It never shrinks.
    EXPECT_EQ(escape(std::string(2500, 'y')), std::string(2500, 'y'));
    EXPECT_EQ(glob_busize, 15001u);
    EXPECT_EQ(allocations.size(), 1u);
}
