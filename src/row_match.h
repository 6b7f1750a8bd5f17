// The whole-row fast path: rows written tightly, with nothing between
// their tokens, matched in one go, row after row where they lie in the data
// at hand, and the columns of a row that the token path took in part.
#ifndef KELVARIN_ROW_MATCH_H
#define KELVARIN_ROW_MATCH_H

#include <cstddef>

#include "bug_row.h"
#include "output.h"
#include "scanner.h"
#include "simd.h"

namespace kelvarin {

// What the run of rows took: `kept` rows written whole, and then either
// the RPAREN of the last of them (`after_row`), or `columns` columns of the
// next row (0 to ROW_VALUES), in its values. `next` is the byte after the
// last token taken: after that RPAREN, after the separator of the last
// column matched, or after the next row's LPAREN when none was. With
// kept = 0 and columns = 0 nothing was taken.
struct row_run {
    size_t kept;
    size_t columns;
    const char* next;
    bool after_row;
};

// The run of rows, a kernel (row_match.cpp), dispatched: from p, the byte
// after a row's LPAREN, up to `end`, into *row; rows are kept only with
// `keep`.
struct rows {
    template <class V>
    KELVARIN_INLINE static row_run run(const char* p, const char* end, bug_row* row, bool keep);
};
extern template class simd::dispatch<rows>;

// Matches rows from the scan position of `s`, the byte after a row's
// LPAREN, without reading. A row that goes whole through the common shapes
// with its node begun whole in standard output's free room (begun_node,
// bug_row.h) is kept at once, as the node writer keeps such a node; the
// run goes on with the next row where the tokens between them are at hand
// written together: ",(" within a statement, and at a statement's end
// ";\n", the next statement's whole head and its LPAREN (after the blank
// the head may end in). It stops after the last row kept where the bytes
// after it are not in those forms, or at the first row not kept, whose
// columns are matched as far as they are written tightly and lie in the
// data at hand, its texts escaped into a begun node where they can be.
// On a terminal, which the node writer flushes per element, no row is
// kept: the first is only matched. Nothing of `s` changes: the caller
// hands `next` to scanner::take_tight_columns, after which the token path
// goes on as if it had taken those tokens itself.
inline row_run match_rows(const scanner& s, bug_row& row)
{
    if (s.mode != NORMAL)
        return {0, 0, s.pos, false};
    return simd::dispatch<rows>::run(s.pos, s.storage.data_end, &row, !standard_output.is_terminal);
}

// The column matcher, a kernel (row_match.cpp), dispatched: from p, the
// byte after the separator before column `first` (0 < first < ROW_VALUES),
// up to `end`; fills values[first, first + k) and returns k, with p moved
// past the separator after the last of them.
struct tight_row {
    template <class V>
    KELVARIN_INLINE static size_t run(const char*& p, const char* end, text_view* values, size_t first);
};
extern template class simd::dispatch<tight_row>;

// What the column matcher matched: `count` columns, and `next`, the byte
// after the separator of the last of them. With count = 0 nothing was
// matched.
struct tight_columns {
    size_t count;
    const char* next;
};

// Matches the columns of a row from column `first` on (0 < first), at the
// scan position of `s`, the byte after the separator that the token path
// took before column `first` (a row cut by the end of a read goes on here
// once its cut token is taken). Takes them as far as they are written
// tightly (no byte between their tokens) and lie in the data at hand,
// without reading, and fills row.values[first, first + count). Nothing of
// `s` changes: the caller hands `next` to scanner::take_tight_columns.
inline tight_columns match_tight_columns(const scanner& s, bug_row& row, size_t first)
{
    if (s.mode != NORMAL)
        return {0, nullptr};
    const char* p = s.pos;
    size_t count = simd::dispatch<tight_row>::run(p, s.storage.data_end, row.values, first);
    return {count, p};
}

}  // namespace kelvarin

#endif
