// One row of the dump, said once: its eight columns in dump order, each
// with the token that carries it. The parser, the whole-row fast path and
// the node writer all take the row's shape from here.
#ifndef KELVARIN_BUG_ROW_H
#define KELVARIN_BUG_ROW_H

#include <cstddef>

#include "tokens.h"

// COLUMN(name, token) for each column of a row, in dump order.
#define BUG_ROW_COLUMNS(COLUMN)     \
    COLUMN(id, NUMBER)              \
    COLUMN(lon, NUMBER)             \
    COLUMN(lat, NUMBER)             \
    COLUMN(text, STRING)            \
    COLUMN(type, NUMBER)            \
    COLUMN(last_changed, STRING)    \
    COLUMN(date_created, STRING)    \
    COLUMN(nearby_place, STRING)

struct bug_row {
#define KELVARIN_ROW_FIELD(name, token) text_view name;
    BUG_ROW_COLUMNS(KELVARIN_ROW_FIELD)
#undef KELVARIN_ROW_FIELD
};

// The columns as a table: the field each value goes to, and its token.
struct row_column {
    text_view bug_row::*field;
    int token;
};
constexpr row_column ROW_COLUMNS[] = {
#define KELVARIN_ROW_COLUMN(name, token) {&bug_row::name, token},
    BUG_ROW_COLUMNS(KELVARIN_ROW_COLUMN)
#undef KELVARIN_ROW_COLUMN
};
constexpr size_t ROW_VALUES = sizeof ROW_COLUMNS / sizeof ROW_COLUMNS[0];

// A row's tokens: LPAREN, the values separated by COMMA, RPAREN. The token
// that follows value k.
constexpr int separator_after(size_t k)
{
    return k + 1 < ROW_VALUES ? COMMA : RPAREN;
}

#endif
