// The token path: one token per call, by the rules of token_rules.h, with
// the storage refilled at its one refill point whenever a match runs into
// the end of the data.

#include <cstring>

#include "allocation.h"
#include "scanner.h"

namespace kelvarin {

namespace {

// Runs a matcher on the token at s.text to its decision, refilling when it
// runs into the end of the data; the end of input decides it as it stands.
template <class Matcher>
size_t run_matcher(scanner& s, Matcher matcher, match_state& m)
{
    while (!matcher(s.text, s.storage.data_end, m) && s.refill()) {
    }
    return m.accept;
}

// The steps of scan_token. Each starts at the token's first byte, s.text.

// The token of `len` bytes at s.text; the scan goes on after it.
inline int take(scanner& s, size_t len, int code)
{
    s.leng = len;
    s.pos = s.text + len;
    return code;
}

// The byte at s.text starts no token: the scan goes on after it.
inline void skip_byte(scanner& s)
{
    s.pos = s.text + 1;
}

// The byte at s.text is a quote: into `mode`, or out of it back to NORMAL.
inline void switch_mode(scanner& s, int mode)
{
    s.mode = mode;
    skip_byte(s);
}

// Rules 2, 3: the body of a string from s.text, which is not its closing
// quote, up to that quote (not taken: the next call takes it).
inline int body_token(scanner& s, char quote)
{
    match_state m;
    size_t len = run_matcher(
        s, [quote](const char* t, const char* end, match_state& st) { return match_body(t, end, quote, st); }, m);
    s.value_len = body_value_len(m, len);
    return take(s, len, quote == '\'' ? STRING : DQSTRING);
}

// Rule 12 from a digit or a minus sign: NUMBER, or 0 when a minus sign
// has no digit after it and is skipped.
inline int number_token(scanner& s)
{
    match_state m;
    size_t len = run_matcher(s, match_number, m);
    if (len == 0) {
        skip_byte(s);
        return 0;
    }
    s.value_len = len;
    return take(s, len, NUMBER);
}

// Rule 1 from a capital I: INSERT, or 0 when the head does not follow and
// the I is skipped. The blank that follows the head before its first row
// is skipped now, as the next call would skip it, so that the row's LPAREN
// is taken inline. (At the end of the data the end marker stands there,
// and nothing is read.)
inline int head_token(scanner& s)
{
    match_state m;
    if (run_matcher(s, match_head, m) != STATEMENT_HEAD_LEN) {
        skip_byte(s);
        return 0;
    }
    int code = take(s, STATEMENT_HEAD_LEN, INSERT);
    if (*s.pos == ' ')
        ++s.pos;
    return code;
}

}  // namespace

// The input is used up: the storage is reset, with the mode left as it is,
// to read on from `in`. True when the wrap hook says that no input follows;
// false when it has set `in` to more.
bool scanner::input_over()
{
    bool over = !wrap || wrap() != 0;
    restart(in);  // text is now the empty string at the storage start
    return over;
}

// The match stands at the end of the data, in either mode: reads more.
// True when nothing more came and the input is over: the end token (code
// 0) is then due.
bool scanner::input_ended()
{
    return !refill() && input_over();
}

// One match per turn of the loop, from `pos`: a token returns; a quote, a
// skipped byte or more data goes round again.
int scanner::scan_token()
{
    if (!set_up)
        set_up_first_call();
    for (;;) {
        text = pos;
        if (mode != NORMAL) {
            char quote = mode == IN_SQUOTE ? '\'' : '"';
            if (*text == quote) {  // rules 4, 5: one byte beats the empty body
                switch_mode(*this, NORMAL);
                continue;
            }
            if (text != storage.data_end)
                return body_token(*this, quote);
            if (input_ended())
                return take(*this, 0, 0);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*text);
        switch (BYTES.cls[c]) {
        case C_SKIP:
            skip_byte(*this);
            continue;
        case C_NUL:
            if (text != storage.data_end)
                skip_byte(*this);  // a 0 byte of the data
            else if (input_ended())
                return take(*this, 0, 0);
            continue;
        case C_LPAREN:
        case C_RPAREN:
        case C_COMMA:
        case C_SEMI:
        case C_NEWLINE:
        case C_STRAY:
            return take(*this, 1, BYTES.token[c]);
        case C_SQUOTE:
            switch_mode(*this, IN_SQUOTE);
            continue;
        case C_DQUOTE:
            switch_mode(*this, IN_DQUOTE);
            continue;
        case C_DIGIT:
        case C_MINUS:
            if (int code = number_token(*this))
                return code;
            continue;
        case C_HEAD:
            if (int code = head_token(*this))
                return code;
            continue;
        }
    }
}

int scanner::lex()
{
    if (nul_at) {
        *nul_at = nul_covers;
        nul_at = nullptr;
    }
    int code = scan();
    if (code == NUMBER || code == STRING || code == DQSTRING) {
        value = static_cast<char*>(kv_malloc(value_len + 1));
        std::memcpy(value, text, value_len);
        value[value_len] = '\0';
    }
    nul_at = text + leng;
    nul_covers = *nul_at;
    *nul_at = '\0';
    return code;
}

}  // namespace kelvarin
