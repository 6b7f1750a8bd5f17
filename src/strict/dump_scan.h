// The runs of a dump that need no byte-by-byte look: found a block at a
// time with the kernels' block type. The input keeps IN_PAD readable bytes
// after its end, so a block may start anywhere before it; bytes past the
// end are never taken for a stop.
#ifndef KELVARIN_STRICT_DUMP_SCAN_H
#define KELVARIN_STRICT_DUMP_SCAN_H

#include <cstdint>

#include "../simd.h"
#include "input.h"

namespace strict {

using Block = simd::baseline;
static_assert(Block::size <= IN_PAD, "a block may run past the data");

// The first byte in [p, end) whose bit `stops` sets for its block, or end.
template <class Stops>
inline const char* first_stop(const char* p, const char* end, Stops stops)
{
    for (; p < end; p += Block::size) {
        uint32_t m = stops(Block::load(p));
        if (m) {
            const char* q = p + __builtin_ctz(m);
            return q < end ? q : end;
        }
    }
    return end;
}

// Within a string that becomes a tag: the quote, a backslash, a byte that
// needs a reference in XML, another control byte, or the start of a
// multi-byte character.
inline const char* scan_tag_string(const char* p, const char* end, char quote)
{
    return first_stop(p, end, [quote](Block b) {
        return b.eq(quote) | b.eq('\\') | b.eq('&') | b.eq('<') | b.eq('>') | b.eq('"') | b.eq('\'') |
               b.controls_or_high();
    });
}

// Within a string that is skipped: the quote or a backslash.
inline const char* scan_string_end(const char* p, const char* end, char quote)
{
    return first_stop(p, end, [quote](Block b) { return b.eq(quote) | b.eq('\\'); });
}

// Within a statement that is skipped: a quote of any kind, the start of a
// comment, or the first byte of the terminator.
inline const char* skip_plain_statement(const char* p, const char* end, char terminator)
{
    return first_stop(p, end, [terminator](Block b) {
        return b.eq('\'') | b.eq('"') | b.eq('`') | b.eq('-') | b.eq('#') | b.eq('/') | b.eq(terminator);
    });
}

}  // namespace strict

#endif
