// The dump scanner: splits standard input into tokens (codes in parser.h)
// under the rules of token_rules.h, reading lazily through flexer_input.h.
//
// Three modes: NORMAL outside quotes, IN_SQUOTE and IN_DQUOTE inside a
// string. No byte is rejected: bytes without meaning are skipped, and the
// parser reports what it cannot use. At the end of input, in any mode, the
// code is 0 and the mode stays as it is.
#ifndef KELVARIN_FLEXER_H
#define KELVARIN_FLEXER_H

#include <cstddef>
#include <cstdio>

#include "bug_row.h"
#include "flexer_input.h"
#include "parser.h"
#include "token_rules.h"

// Scanner modes, held in yy_start.
enum { NORMAL = 0, IN_SQUOTE = 1, IN_DQUOTE = 2 };

extern int yy_start;    // the mode; NORMAL from the first call on
extern char* yytext;    // current token text, inside the buffer
extern size_t yyleng;   // its length, 0 bytes included
extern char* yylval;    // new copy of a NUMBER, STRING or DQSTRING text, up to its first 0 byte

// Returns the next token code, 0 at the end of input. yytext points at the
// token's text, NUL-terminated in place and valid until the next call; value
// tokens also set yylval to a new heap copy, which the caller releases.
int yylex();

// The parser's way to the tokens: as yylex, but yytext is left
// unterminated and no copy is made; a value token's value is
// yytext[0, yy_value_len), the bytes before its first 0 byte.
int yy_scan_token();
extern size_t yy_value_len;

// yy_scan_token with the one-byte tokens outside quotes decided inline: the
// byte's class says it all, nothing is read.
inline int yy_scan()
{
    if (yy_start == NORMAL && yy.pos) {
        int code = BYTES.token[static_cast<unsigned char>(*yy.pos)];
        if (code) {
            yytext = yy.pos++;
            yyleng = 1;
            return code;
        }
    }
    return yy_scan_token();
}

// Matches a row from the LPAREN at the scan position, in NORMAL mode, as far
// as it is written tightly (no byte between its tokens) and lies in the
// data at hand, without reading: fills values[0, k) for its first k
// columns and takes the LPAREN, those columns and the separator after each
// (the last of them in yytext). Returns k, ROW_VALUES for a whole row up to
// its RPAREN, or NO_ROW, with nothing taken, when no LPAREN is there.
constexpr size_t NO_ROW = SIZE_MAX;
size_t yy_match_row(text_view* values);

#endif
