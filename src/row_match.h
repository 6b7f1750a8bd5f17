// The whole-row fast path: a row written tightly, with nothing between its
// tokens, matched in one go, wherever its LPAREN was found: right after the
// previous token, after blanks, or at the start of a read's data.
#ifndef KELVARIN_ROW_MATCH_H
#define KELVARIN_ROW_MATCH_H

#include <cstddef>

#include "bug_row.h"
#include "scanner.h"
#include "simd.h"

namespace kelvarin {

// The row matcher, a kernel (row_match.cpp), dispatched: from p, the byte
// after the separator before column `first` (the row's LPAREN for column
// 0), up to `end`; fills values[first, first + k) and returns k, with p
// moved past the separator after the last of them. From column 0 it may
// begin the row's node (*begun).
struct tight_row {
    template <class V>
    KELVARIN_INLINE static size_t run(const char*& p, const char* end, text_view* values, size_t first,
                                      begun_node* begun);
};
extern template class simd::dispatch<tight_row>;

// What the fast path matched: `count` columns, ROW_VALUES for a whole row
// up to its RPAREN, and `next`, the byte after the separator of the last
// of them. With count = 0 nothing was matched.
struct tight_columns {
    size_t count;
    const char* next;
};

// Matches the columns of a row from column `first` on, at the scan
// position of `s`: the byte after the row's LPAREN for column 0, else the
// byte after the separator that the token path took before column `first`
// (a row cut by the end of a read goes on here once its cut token is
// taken). Takes them as far as they are written tightly (no byte between
// their tokens) and lie in the data at hand, without reading, and fills
// row.values[first, first + count), and from column 0 it may begin the
// row's node in standard output's free room (row.begun). Nothing of `s`
// changes: the caller hands `next` to scanner::take_tight_columns, after
// which the token path goes on as if it had taken those tokens itself.
inline tight_columns match_tight_columns(const scanner& s, bug_row& row, size_t first)
{
    if (s.mode != NORMAL)
        return {0, nullptr};
    const char* p = s.pos;
    size_t count = simd::dispatch<tight_row>::run(p, s.storage.data_end, row.values, first, &row.begun);
    return {count, p};
}

}  // namespace kelvarin

#endif
