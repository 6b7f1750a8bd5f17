// The dump grammar, direct-coded:
//
//   dump             : (empty) | dump insert_statement NEWLINE
//   insert_statement : INSERT row_list SEMICOLON
//   row_list         : row_list COMMA row | row
//   row              : LPAREN value COMMA ... value RPAREN
//
// where the row's eight values and their tokens are those of bug_row.h.
//
// Every rule ends at a token that nothing else can follow, so each is
// reduced the moment its last token is taken, without reading ahead: a row
// is written as soon as its RPAREN arrives, before the next token is read.
// The first token that cannot continue a valid dump stops the parse with one
// message; nothing more is read.
//
// The row action is the node writer. Runs of rows that lie whole in the
// data at hand are written by the fast path without a call per row
// (match_rows, row_match.h); it reads nothing, so the rows are still
// written before any token after them is read.

#include "parser.h"

#include <cstdio>

#include "messages.h"
#include "node_writer.h"
#include "row_match.h"

namespace kelvarin {

namespace {

static_assert(ROW_VALUES <= MAX_HELD, "the scanner can hold all of a row's values");

// A row that a token did not fit: its values are no longer held.
inline bool drop_row(scanner& s)
{
    s.held.hold(nullptr, 0);
    return false;
}

// Reads the next token; when it is `code` it is taken and true returned,
// else it stays in the lookahead. The lookahead is written only then: a
// token taken at once is never pending.
inline bool take(scanner& s, int code)
{
    int t = s.scan();
    if (t == code)
        return true;
    s.lookahead = t;
    return false;
}

// Reads the rest of a row whose first `k` columns are in row.values (the
// fast path's), up to its RPAREN, and writes it. False at the first token
// that does not fit, which stays in the lookahead.
inline bool read_row(scanner& s, bug_row& row, size_t k)
{
    // The token path takes the column at which the fast path stopped (one
    // cut by the end of the data, which it reads on for, or one written
    // loosely), and its separator, and the fast path goes on from there.
    text_view* values = row.values;
    for (;;) {
        // The values stay where the scanner found them; should a refill come
        // before the row is complete, the scanner moves them out of its
        // storage.
        s.held.hold(values, k);
        if (k == ROW_VALUES)
            break;
        if (!take(s, COLUMN_TOKEN[k]))
            return drop_row(s);
        values[k] = text_view{s.text, s.value_len};
        s.held.hold(values, k + 1);
        if (!take(s, separator_after(k)))
            return drop_row(s);
        if (++k == ROW_VALUES)
            break;
        tight_columns tight = match_tight_columns(s, row, k);
        if (tight.count > 0)
            s.take_tight_columns(tight.next);
        k += tight.count;
    }
    write_node(row);
    s.held.hold(nullptr, 0);
    return true;
}

// The rows from the scan position, the byte after a row's LPAREN: those
// that the fast path writes whole (match_rows, row_match.h), taken as if
// scanned, then the row it stopped at, if any, read and written. A run may
// go on into the statements after this one, through their heads: what
// follows is read as it would be after this statement's rows. False at the
// first token that does not fit, which stays in the lookahead.
inline bool read_rows(scanner& s)
{
    bug_row row;
    row_run run = match_rows(s, row);
    if (run.kept > 0 || run.columns > 0)
        s.take_tight_columns(run.next);
    return run.after_row || read_row(s, row, run.columns);
}

// One statement line after its INSERT, up to and including the NEWLINE.
// Between rows and at the line's end the tokens come in pairs written
// together, ",(" and ";\n", taken at once where they are at hand; else the
// token path takes them one by one, skipping what stands between them and
// reading when the data is used up.
inline bool read_statement(scanner& s)
{
    if (!take(s, LPAREN))
        return false;
    for (;;) {
        if (!read_rows(s))
            return false;
        if (s.take_pair_at_hand(',', '('))
            continue;
        if (s.take_pair_at_hand(';', '\n'))
            return true;
        if (take(s, COMMA)) {
            if (!take(s, LPAREN))
                return false;
            continue;
        }
        if (s.lookahead != SEMICOLON)
            return false;
        s.lookahead = NO_TOKEN;
        return take(s, NEWLINE);
    }
}

}  // namespace

int parse_dump(scanner& s)
{
    s.lookahead = NO_TOKEN;
    for (;;) {
        // Most lines start with the whole head at hand.
        if (!s.take_head_at_hand()) {
            if (take(s, 0))
                return 0;
            if (s.lookahead != INSERT)
                break;
            s.lookahead = NO_TOKEN;
        }
        if (!read_statement(s))
            break;
    }
    // Syntax error at the token in the lookahead.
    report_syntax_error(s, msg::SYNTAX_ERROR);
    return 1;
}

void report_syntax_error(scanner& s, const char* what)
{
    s.with_text_terminated([what](const char* text) { std::fprintf(stderr, msg::SYNTAX_REPORT, what, text); });
}

}  // namespace kelvarin
