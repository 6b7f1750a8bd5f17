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

#include "parser.h"

#include <cstdio>

#include "bug_row.h"
#include "flexer.h"
#include "node_writer.h"

int yychar = YYEMPTY;

namespace {

// Reads the lookahead.
inline int next_token()
{
    yychar = yy_scan();
    return yychar;
}

// Reads one row from its LPAREN on and writes it. False at the first token
// that does not fit, which stays in yychar.
inline bool read_row()
{
    // The columns written tightly come from the fast path; the token path
    // takes the rest, from the token boundary where the fast path stopped.
    text_view values[ROW_VALUES];
    size_t k = yy_match_row(values);
    if (k == NO_ROW) {
        if (next_token() != LPAREN)
            return false;
        k = 0;
    }
    // The values stay where the scanner found them; should a refill come
    // before the row is complete, the scanner moves them out of its buffer.
    yy_hold(values, k);
    bool complete = true;
    for (; k < ROW_VALUES && complete; ++k) {
        complete = next_token() == ROW_COLUMNS[k].token;
        if (complete) {
            values[k] = text_view{yytext, yy_value_len};
            yy_hold(values, k + 1);
            complete = next_token() == separator_after(k);
        }
    }
    if (complete) {
        bug_row row;
        for (size_t c = 0; c < ROW_VALUES; ++c)
            row.*ROW_COLUMNS[c].field = values[c];
        write_node(row);
        yychar = YYEMPTY;
    }
    yy_hold(nullptr, 0);
    return complete;
}

// One statement line after its INSERT, up to and including the NEWLINE.
inline bool read_statement()
{
    for (;;) {
        if (!read_row())
            return false;
        int t = next_token();
        if (t == SEMICOLON)
            break;
        if (t != COMMA)
            return false;
    }
    return next_token() == NEWLINE;
}

}  // namespace

int yyparse()
{
    yychar = YYEMPTY;
    for (;;) {
        int t = next_token();
        if (t == 0) {
            yychar = YYEMPTY;
            return 0;
        }
        if (t != INSERT || !read_statement())
            break;
        yychar = YYEMPTY;
    }
    // Syntax error at the token in yychar; its text ends where it ends.
    yytext[yyleng] = '\0';
    yyerror("syntax error");
    return 1;
}

void yyerror(const char* str)
{
    std::fprintf(stderr, "error: %s %s\n", str, yytext);
}

int yywrap()
{
    return 1;
}
