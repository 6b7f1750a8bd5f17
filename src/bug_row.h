// One row of the dump: its eight columns in dump order, each with the
// token that carries it. The parser, the whole-row fast path and the node
// writer take the row's shape from here. It is spelled out again where it
// cannot be derived from this list, and those places change with it: the
// column list of the statement head (STATEMENT_HEAD, token_rules.h), the
// order in which the node writer emits the values (emit_head and
// emit_tail, node_pieces.h; emit, node_writer.cpp; what the fast path
// writes of a node, row_match.cpp), and kelvarin-strict's own columns
// (Field and FIELD_NAME, strict/dump.cpp).
#ifndef KELVARIN_BUG_ROW_H
#define KELVARIN_BUG_ROW_H

#include <cstddef>

#include "tokens.h"

namespace kelvarin {

// COLUMN(name, token) for each column of a row, in dump order.
#define BUG_ROW_COLUMNS(COLUMN)  \
    COLUMN(id, NUMBER)           \
    COLUMN(lon, NUMBER)          \
    COLUMN(lat, NUMBER)          \
    COLUMN(text, STRING)         \
    COLUMN(type, NUMBER)         \
    COLUMN(last_changed, STRING) \
    COLUMN(date_created, STRING) \
    COLUMN(nearby_place, STRING)

// The column numbers, in dump order: COLUMN_id, COLUMN_lon, ...
// (Left as written: the formatter takes the list's macro for a statement.)
// clang-format off
enum row_column : size_t {
#define KELVARIN_ROW_NUMBER(name, token) COLUMN_##name,
    BUG_ROW_COLUMNS(KELVARIN_ROW_NUMBER)
#undef KELVARIN_ROW_NUMBER
    ROW_VALUES
};
// clang-format on

// The token that carries each column.
constexpr int COLUMN_TOKEN[ROW_VALUES] = {
#define KELVARIN_ROW_TOKEN(name, token) token,
    BUG_ROW_COLUMNS(KELVARIN_ROW_TOKEN)
#undef KELVARIN_ROW_TOKEN
};

// A row's node, begun by the whole-row fast path in standard output's free
// room (row_match.h): its pieces up to the text's value, with room for the
// timestamp, and the text escaped, written while the fast path looked for
// the text's end; and, where the row goes on in the common shape, the rest
// of the node, nearby_place escaped as its end was found. The node writer
// finishes it where it lies when nothing was written since
// (node_writer.cpp), else writes the node whole; a node begun whole in a
// run of rows is kept at once by the fast path (node_pieces::keep_begun).
// `at` is null when no node was begun, `end` when only its text was
// written.
struct begun_node {
    char* at = nullptr;         // the node's first byte
    char* timestamp = nullptr;  // room for the timestamp's DATE_LEN bytes
    char* text_end = nullptr;   // the end of the escaped text
    char* end = nullptr;        // the end of the whole node
};

// The values of one row: filled by column number where they are read, so
// that the row is handed on as it was filled; read by column name.
struct bug_row {
    text_view values[ROW_VALUES];
    begun_node begun;
    // (A member function on one line, in a macro: left as written.)
    // clang-format off
#define KELVARIN_ROW_VALUE(name, token) \
    const text_view& name() const { return values[COLUMN_##name]; }
    // clang-format on
    BUG_ROW_COLUMNS(KELVARIN_ROW_VALUE)
#undef KELVARIN_ROW_VALUE
};

// A row's tokens: LPAREN, the values separated by COMMA, RPAREN. The token
// that follows value k.
constexpr int separator_after(size_t k)
{
    return k + 1 < ROW_VALUES ? COMMA : RPAREN;
}

}  // namespace kelvarin

#endif
