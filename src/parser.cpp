// The dump grammar, direct-coded:
//
//   dump             : (empty) | dump insert_statement NEWLINE
//   insert_statement : INSERT row_list SEMICOLON
//   row_list         : row_list COMMA row | row
//   row              : LPAREN NUMBER COMMA NUMBER COMMA NUMBER COMMA STRING COMMA
//                      NUMBER COMMA STRING COMMA STRING COMMA STRING RPAREN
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

// The tokens of a row after its LPAREN, in order.
constexpr int ROW_TOKENS[] = {NUMBER, COMMA, NUMBER, COMMA, NUMBER, COMMA, STRING, COMMA,
                              NUMBER, COMMA, STRING, COMMA, STRING, COMMA, STRING, RPAREN};
constexpr int ROW_LENGTH = sizeof ROW_TOKENS / sizeof ROW_TOKENS[0];
constexpr int ROW_VALUES = 8;

// Reads the lookahead.
inline int next_token()
{
    yychar = yy_scan_quick();
    return yychar;
}

// Reads one row from its LPAREN on and writes it. False at the first token
// that does not fit, which stays in yychar.
inline bool read_row()
{
    bug_row tight;
    if (yy_match_row(&tight)) {
        write_node(tight);
        yychar = YYEMPTY;
        return true;
    }
    if (next_token() != LPAREN)
        return false;
    // Pin the row: its values stay where the scanner found them, and are
    // kept as offsets because a refill may move the row.
    yy_pin = yytext;
    size_t off[ROW_VALUES];
    size_t len[ROW_VALUES];
    for (int k = 0; k < ROW_LENGTH; ++k) {
        if (next_token() != ROW_TOKENS[k])
            return false;
        if (k % 2 == 0) {
            off[k / 2] = static_cast<size_t>(yytext - yy_pin);
            len[k / 2] = yy_value_len;
        }
    }
    const char* r = yy_pin;
    bug_row row{{r + off[0], len[0]}, {r + off[1], len[1]}, {r + off[2], len[2]},
                {r + off[3], len[3]}, {r + off[4], len[4]}, {r + off[5], len[5]},
                {r + off[6], len[6]}, {r + off[7], len[7]}};
    write_node(row);
    yy_pin = nullptr;  // the row's bytes are spent
    yychar = YYEMPTY;
    return true;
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
    yy_pin = nullptr;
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
