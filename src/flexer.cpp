// The dump scanner's token rules, direct-coded.
//
// Every match starts at yytext and looks at bytes by offset from it. The
// only way past the data is yy_peek/yy_refill: a refill moves the unfinished
// token to the front of the storage and reads after it, and matching resumes
// at the same offset, so a long token costs linear time.

#include "flexer.h"

#include <cstdint>
#include <cstring>

#include "flexer_input.h"
#include "memory.h"
#include "parser.h"

int yy_start = NORMAL;
char* yytext = nullptr;
size_t yyleng = 0;
char* yylval = nullptr;
size_t yy_value_len = 0;

namespace {

// The statement head that rule 1 matches, 110 bytes.
const char HEAD[] =
    "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, "
    "`nearby_place`) VALUES";
constexpr size_t HEAD_LEN = sizeof HEAD - 1;
static_assert(HEAD_LEN == 110, "the statement head is 110 bytes");

// What a byte begins in NORMAL mode.
enum byte_class : unsigned char {
    C_SKIP,     // rule 15: skipped, one byte per match
    C_NUL,      // the end marker, or a 0 byte of the data (skipped)
    C_LPAREN,
    C_RPAREN,
    C_COMMA,
    C_SEMI,
    C_SQUOTE,
    C_DQUOTE,
    C_NEWLINE,
    C_DIGIT,
    C_MINUS,
    C_STRAY,
    C_HEAD,     // capital I: maybe the statement head
};

struct class_table {
    unsigned char c[256];
    constexpr void set(const char* bytes, byte_class k)
    {
        for (; *bytes; ++bytes)
            c[static_cast<unsigned char>(*bytes)] = k;
    }
    constexpr class_table() : c()
    {
        for (int i = 0; i < 256; ++i)
            c[i] = C_SKIP;
        c[0] = C_NUL;
        set("(", C_LPAREN);
        set(")", C_RPAREN);
        set(",", C_COMMA);
        set(";", C_SEMI);
        set("'", C_SQUOTE);
        set("\"", C_DQUOTE);
        set("\n", C_NEWLINE);
        set("0123456789", C_DIGIT);
        set("-", C_MINUS);
        set(":aceps", C_STRAY);
        set("I", C_HEAD);
    }
};
constexpr class_table byte_classes;


// The byte at yytext[k], reading more when k is the end of the data;
// -1 when the input has ended there.
inline int yy_peek(size_t k)
{
    unsigned char c = static_cast<unsigned char>(yytext[k]);
    if (c != 0 || yytext + k != yy_data_end)
        return c;
    if (!yy_refill())
        return -1;
    return static_cast<unsigned char>(yytext[k]);
}

// Offset after the run of digits that starts at yytext[k].
inline size_t digits_from(size_t k)
{
    for (;;) {
        while (is_digit(yytext[k]))
            ++k;
        if (yytext[k] != 0 || yytext + k != yy_data_end || !yy_refill())
            return k;
    }
}

// Rule 12 from the first digit at yytext[k]: the longest number, backing up
// to the end of the digits or of the fraction when what follows is not whole.
size_t match_number(size_t k)
{
    k = digits_from(k);
    if (yy_peek(k) != '.' || !is_digit(yy_peek(k + 1)))
        return k;
    k = digits_from(k + 2);
    if (yy_peek(k) != 'e')
        return k;
    size_t j = k + 1;
    int c = yy_peek(j);
    if (c == '-')
        c = yy_peek(++j);
    // Two exponent digits decide the match at once: nothing can extend it.
    if (is_digit(c) && is_digit(yy_peek(j + 1)))
        return j + 2;
    return k;
}

// Rule 1 from the I at yytext[0]: true when the whole head follows.
bool match_head()
{
    if (static_cast<size_t>(yy_data_end - yytext) >= HEAD_LEN)
        return std::memcmp(yytext, HEAD, HEAD_LEN) == 0;
    for (size_t k = 1; k < HEAD_LEN; ++k)
        if (yy_peek(k) != static_cast<unsigned char>(HEAD[k]))
            return false;
    return true;
}

// Rules 2 and 3: the body from yytext[0] up to the first quote of its kind
// that does not stand right after a backslash, or to the end of input. Only
// that quote and 0 bytes stop the bulk search; 0 bytes inside the data are
// body bytes, the first of them ends the value.
size_t match_body(char quote)
{
    size_t k = 0;
    size_t first_zero = SIZE_MAX;
    for (;;) {
        char* s = strchrnul(yytext + k, quote);
        k = static_cast<size_t>(s - yytext);
        if (*s == quote) {
            if (k > 0 && yytext[k - 1] == '\\') {
                ++k;
                continue;
            }
            break;
        }
        if (s == yy_data_end) {
            if (!yy_refill())
                break;
            continue;
        }
        if (first_zero == SIZE_MAX)
            first_zero = k;
        ++k;
    }
    yy_value_len = first_zero < k ? first_zero : k;
    return k;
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
    yy_c_buf_p = yytext + len;
    return code;
}
}  // namespace

int yy_scan()
{
    if (!yy_init)
        yy_set_up();
    for (;;) {
        yytext = yy_c_buf_p;
        if (yy_start != NORMAL) {
            char quote = yy_start == IN_SQUOTE ? '\'' : '"';
            char c = *yytext;
            if (c == quote) {  // rules 4, 5: one byte beats the empty body
                yy_start = NORMAL;
                yy_c_buf_p = yytext + 1;
                continue;
            }
            if (c == 0 && yytext == yy_data_end) {
                if (!yy_refill())
                    return end_of_input();
                continue;
            }
            size_t len = match_body(quote);
            return token(len, quote == '\'' ? STRING : DQSTRING);
        }
        unsigned char c = static_cast<unsigned char>(*yytext);
        switch (byte_classes.c[c]) {
        case C_SKIP:
            yy_c_buf_p = yytext + 1;
            continue;
        case C_NUL:
            if (yytext == yy_data_end) {
                if (!yy_refill())
                    return end_of_input();
            } else {
                yy_c_buf_p = yytext + 1;  // a 0 byte of the data: skipped
            }
            continue;
        case C_LPAREN:
            return token(1, LPAREN);
        case C_RPAREN:
            return token(1, RPAREN);
        case C_COMMA:
            return token(1, COMMA);
        case C_SEMI:
            return token(1, SEMICOLON);
        case C_SQUOTE:
            yy_start = IN_SQUOTE;
            yy_c_buf_p = yytext + 1;
            continue;
        case C_DQUOTE:
            yy_start = IN_DQUOTE;
            yy_c_buf_p = yytext + 1;
            continue;
        case C_NEWLINE:
            return token(1, NEWLINE);
        case C_STRAY:
            return token(1, STRAY);
        case C_DIGIT: {
            size_t len = match_number(0);
            yy_value_len = len;
            return token(len, NUMBER);
        }
        case C_MINUS:
            if (is_digit(yy_peek(1))) {
                size_t len = match_number(1);
                yy_value_len = len;
                return token(len, NUMBER);
            }
            yy_c_buf_p = yytext + 1;
            continue;
        case C_HEAD:
            if (match_head())
                return token(HEAD_LEN, INSERT);
            yy_c_buf_p = yytext + 1;
            continue;
        }
    }
}

int yylex()
{
    if (yy_hold_pos) {
        *yy_hold_pos = yy_hold_char;
        yy_hold_pos = nullptr;
    }
    int code = yy_scan();
    if (code == NUMBER || code == STRING || code == DQSTRING) {
        yylval = static_cast<char*>(kv_malloc(yy_value_len + 1));
        std::memcpy(yylval, yytext, yy_value_len);
        yylval[yy_value_len] = '\0';
    }
    yy_hold_pos = yytext + yyleng;
    yy_hold_char = *yy_hold_pos;
    *yy_hold_pos = '\0';
    return code;
}
