/*
 * Holds the escaper's expected results in two fixed tables and strings together longer inputs from
 * pieces. The rows of the first table stand alone; those of the second form a sequence, since each
 * capacity depends on the values before it. Both tables are built on the first call and shared by
 * const reference.
 */
#include "escape_cases.h"

namespace escape_cases {
namespace {

std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

}  // namespace

const std::vector<escape_case>& escapes()
{
    // An ampersand or backslash stays when a name such as amp; or lt; follows it, and otherwise
    // becomes &amp;. A less-than sign takes up to five following bytes with it, whatever they are:
    // in "if 1 < 2 then" the bytes " 2 th" go too, so "en" follows the mark.
    static const std::vector<escape_case> table = {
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
        {"0123456789abcdefghij&x0123456789abcdefghij",
         "0123456789abcdefghij&amp;x0123456789abcdefghij"},
        {"0123456789abcdef<0123456789abcdef\\'0123456789abcdef&lt;",
         "0123456789abcdef ## 56789abcdef&apos;0123456789abcdef&lt;"},
        {"0123456789abcdefghijklmnopqrstu\\", "0123456789abcdefghijklmnopqrstu&amp;"},
    };
    return table;
}

// A value of n bytes needs 5n + 1 bytes of scratch: 2047 bytes fit in the
// first 10240, 2048 do not.
const std::vector<scratch_step>& scratch_steps()
{
    // Keep the row order: 3000 bytes raise the capacity to 5 * 3000 + 1 = 15001, which the later,
    // shorter values must leave alone.
    static const std::vector<scratch_step> table = {
        {"2047 bytes fit", std::string(2047, 'x'), std::string(2047, 'x'), 10240},
        {"2048 bytes grow it, even when nothing expands", std::string(2048, 'x'),
         std::string(2048, 'x'), 10241},
        {"2048 ampersands fill it to the last byte but the terminator", std::string(2048, '&'),
         repeat("&amp;", 2048), 10241},
        {"a short value reuses it", "fish & chips", "fish &amp; chips", 10241},
        {"ten bytes", std::string(10, 'x'), std::string(10, 'x'), 10241},
        {"a longer value replaces it by 5n + 1 bytes", std::string(3000, '\\'),
         repeat("&amp;", 3000), 15001},
        {"it never shrinks", std::string(2500, 'y'), std::string(2500, 'y'), 15001},
        {"nor for a value that once grew it", std::string(2048, 'x'), std::string(2048, 'x'),
         15001},
    };
    return table;
}

// For n above 0, pieces must hold a non-empty string, or the loop could not reach n bytes.
std::string mix_of(const std::vector<const char*>& pieces, size_t n, uint32_t seed)
{
    std::string s;
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < n) {
        // Unsigned arithmetic wraps at 32 bits, so a seed repeats its text; the index uses the
        // upper half because the low bits of such a generator have short cycles.
        x = x * 1664525u + 1013904223u;
        s += pieces[(x >> 16) % pieces.size()];
    }
    // The last piece may overshoot n, so this cut can fall inside an escape.
    s.resize(n);
    return s;
}

}  // namespace escape_cases
