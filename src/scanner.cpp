// The token path: one token per call, by the rules of token_rules.h, with
// the storage refilled at its one refill point whenever a match runs into
// the end of the data.

#include <cstring>

#include "allocation.h"
#include "scanner.h"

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

int scanner::scan_token()
{
    if (!set_up)
        set_up_first_call();
    auto token = [this](size_t len, int code) {
        leng = len;
        pos = text + len;
        return code;
    };
    for (;;) {
        text = pos;
        if (mode != NORMAL) {
            char quote = mode == IN_SQUOTE ? '\'' : '"';
            if (*text == quote) {  // rules 4, 5: one byte beats the empty body
                mode = NORMAL;
                pos = text + 1;
                continue;
            }
            if (text == storage.data_end) {
                if (!refill() && input_over())
                    return token(0, 0);
                continue;
            }
            match_state m;
            size_t len = run_matcher(
                *this,
                [quote](const char* t, const char* end, match_state& st) { return match_body(t, end, quote, st); },
                m);
            value_len = body_value_len(m, len);
            return token(len, quote == '\'' ? STRING : DQSTRING);
        }
        unsigned char c = static_cast<unsigned char>(*text);
        switch (BYTES.cls[c]) {
        case C_SKIP:
            pos = text + 1;
            continue;
        case C_NUL:
            if (text == storage.data_end) {
                if (!refill() && input_over())
                    return token(0, 0);
            } else {
                pos = text + 1;  // a 0 byte of the data: skipped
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
            mode = IN_SQUOTE;
            pos = text + 1;
            continue;
        case C_DQUOTE:
            mode = IN_DQUOTE;
            pos = text + 1;
            continue;
        case C_DIGIT:
        case C_MINUS: {
            match_state m;
            size_t len = run_matcher(*this, match_number, m);
            if (len == 0) {  // a minus sign without a digit: skipped
                pos = text + 1;
                continue;
            }
            value_len = len;
            return token(len, NUMBER);
        }
        case C_HEAD: {
            match_state m;
            if (run_matcher(*this, match_head, m) == STATEMENT_HEAD_LEN) {
                int code = token(STATEMENT_HEAD_LEN, INSERT);
                // The blank that follows the head before its first row is
                // skipped now, as the next call would skip it, so that the
                // row's LPAREN is taken inline. (At the end of the data the
                // end marker stands there, and nothing is read.)
                if (*pos == ' ')
                    ++pos;
                return code;
            }
            pos = text + 1;
            continue;
        }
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
