// The whole-row fast path: a row written tightly, with nothing between its
// tokens, matched in one go.
#ifndef KELVARIN_ROW_MATCH_H
#define KELVARIN_ROW_MATCH_H

#include <cstddef>
#include <cstdint>

#include "bug_row.h"
#include "scanner.h"

// What match_tight_row returns when no LPAREN stands at the scan position.
constexpr size_t NO_ROW = SIZE_MAX;

// Matches a row from the LPAREN at the scan position of `s`, in NORMAL
// mode, as far as it is written tightly and lies in the data at hand,
// without reading: fills values[0, k) for its first k columns and takes the
// LPAREN, those columns and the separator after each (the last of them in
// s.text). Returns k, ROW_VALUES for a whole row up to its RPAREN, or
// NO_ROW, with nothing taken.
size_t match_tight_row(scanner& s, text_view* values);

#endif
