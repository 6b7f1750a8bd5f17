// The token path: one token per call, by the rules of token_rules.h, with
// the buffer refilled at its one refill point whenever a match runs into
// the end of the data.

#include "flexer.h"

#include <cstring>

#include "flexer_input.h"
#include "memory.h"
#include "token_rules.h"

int yy_start = NORMAL;
char* yytext = nullptr;
size_t yyleng = 0;
char* yylval = nullptr;
size_t yy_value_len = 0;

namespace {

// Runs a matcher on the token at yytext to its decision, refilling when it
// runs into the end of the data; the end of input decides it as it stands.
template <class Matcher>
size_t run_matcher(Matcher matcher, match_state& s)
{
    while (!matcher(yytext, yy.data_end, s) && yy_refill()) {
    }
    return s.accept;
}

// The end of input: yywrap says no input follows, so the buffer is reset
// and 0 returned with the mode left as it is.
int end_of_input()
{
    yywrap();
    yyrestart(yyin);  // yytext is now the empty string at the storage start
    yyleng = 0;
    return 0;
}

inline int token(size_t len, int code)
{
    yyleng = len;
    yy.pos = yytext + len;
    return code;
}

}  // namespace

int yy_scan_token()
{
    if (!yy.set_up)
        yy_set_up();
    for (;;) {
        yytext = yy.pos;
        if (yy_start != NORMAL) {
            char quote = yy_start == IN_SQUOTE ? '\'' : '"';
            if (*yytext == quote) {  // rules 4, 5: one byte beats the empty body
                yy_start = NORMAL;
                yy.pos = yytext + 1;
                continue;
            }
            if (yytext == yy.data_end) {
                if (!yy_refill())
                    return end_of_input();
                continue;
            }
            match_state s;
            size_t len = run_matcher(
                [quote](const char* t, const char* end, match_state& st) {
                    return match_body(t, end, quote, st);
                },
                s);
            yy_value_len = body_value_len(s, len);
            return token(len, quote == '\'' ? STRING : DQSTRING);
        }
        unsigned char c = static_cast<unsigned char>(*yytext);
        switch (BYTES.cls[c]) {
        case C_SKIP:
            yy.pos = yytext + 1;
            continue;
        case C_NUL:
            if (yytext == yy.data_end) {
                if (!yy_refill())
                    return end_of_input();
            } else {
                yy.pos = yytext + 1;  // a 0 byte of the data: skipped
            }
            continue;
        case C_LPAREN:
        case C_RPAREN:
        case C_COMMA:
        case C_SEMI:
        case C_NEWLINE:
        case C_STRAY:
            return token(1, BYTES.token[c]);
        case C_SQUOTE:
            yy_start = IN_SQUOTE;
            yy.pos = yytext + 1;
            continue;
        case C_DQUOTE:
            yy_start = IN_DQUOTE;
            yy.pos = yytext + 1;
            continue;
        case C_DIGIT:
        case C_MINUS: {
            match_state s;
            size_t len = run_matcher(match_number, s);
            if (len == 0) {  // a minus sign without a digit: skipped
                yy.pos = yytext + 1;
                continue;
            }
            yy_value_len = len;
            return token(len, NUMBER);
        }
        case C_HEAD: {
            match_state s;
            if (run_matcher(match_head, s) == STATEMENT_HEAD_LEN)
                return token(STATEMENT_HEAD_LEN, INSERT);
            yy.pos = yytext + 1;
            continue;
        }
        }
    }
}

int yylex()
{
    if (yy.hold_pos) {
        *yy.hold_pos = yy.hold_char;
        yy.hold_pos = nullptr;
    }
    int code = yy_scan();
    if (code == NUMBER || code == STRING || code == DQSTRING) {
        yylval = static_cast<char*>(kv_malloc(yy_value_len + 1));
        std::memcpy(yylval, yytext, yy_value_len);
        yylval[yy_value_len] = '\0';
    }
    yy.hold_pos = yytext + yyleng;
    yy.hold_char = *yy.hold_pos;
    *yy.hold_pos = '\0';
    return code;
}
