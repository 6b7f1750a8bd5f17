// The whole-row fast path: a row written tightly, with nothing between its
// tokens, matched in one go, wherever its LPAREN was found: right after the
// previous token, after blanks, or at the start of a read's data.
#ifndef KELVARIN_ROW_MATCH_H
#define KELVARIN_ROW_MATCH_H

#include <cstddef>

#include "bug_row.h"
#include "scanner.h"
#include "simd.h"

// Matches the columns of a row from the scan position of `s`, the byte
// after the row's LPAREN, as far as they are written tightly (no byte
// between their tokens) and lie in the data at hand, without reading:
// fills values[0, k) for the first k columns and takes them and the
// separator after each (the last of them in s.text). Returns k, ROW_VALUES
// for a whole row up to its RPAREN; with k = 0 nothing is taken. The token
// path goes on from there as if it had taken those tokens itself.
// The row matcher at each kernel width (row_match.cpp).
using tight_row_fn = size_t (*)(const char*& p, const char* end, text_view* values);
extern const simd::per_width<tight_row_fn> tight_row;

inline size_t match_tight_columns(scanner& s, text_view* values)
{
    if (s.mode != NORMAL)
        return 0;
    const char* p = s.pos;
    size_t done = tight_row()(p, s.storage.data_end, values);
    if (done > 0) {
        s.text = const_cast<char*>(p - 1);  // the last separator, as if scanned
        s.leng = 1;
        s.pos = const_cast<char*>(p);
    }
    return done;
}

#endif
