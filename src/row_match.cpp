// The whole-row fast path. Most rows are written tightly, with nothing
// between their tokens, and lie wholly in the data at hand; such a row is
// matched here in one go, by the same matchers as the token path, without
// a call per token. A row that is not tight, holds an empty string, or runs
// into the end of the data is left to the token path, untouched.

#include "flexer.h"
#include "flexer_input.h"
#include "token_rules.h"

namespace {

// A NUMBER at p, followed directly by `next`; returns the position after
// `next`, or nullptr.
inline const char* tight_number(const char* p, const char* end, char next, text_view* v)
{
    match_state s;
    if (!match_number(p, end, s) || s.accept == 0 || p[s.accept] != next)
        return nullptr;
    *v = text_view{p, s.accept};
    return p + s.accept + 1;
}

// A single-quoted STRING at p (the opening quote), followed directly by
// `next`; returns the position after `next`, or nullptr. An empty string
// gives no token at all, so it is not a value: left to the token path.
inline const char* tight_string(const char* p, const char* end, char next, text_view* v)
{
    if (*p != '\'' || p[1] == '\'')
        return nullptr;
    const char* body = p + 1;
    match_state s;
    if (!match_body(body, end, '\'', s) || body[s.accept + 1] != next)
        return nullptr;
    *v = text_view{body, body_value_len(s, s.accept)};
    return body + s.accept + 2;
}

}  // namespace

bool yy_match_row(bug_row* r)
{
    const char* p = yy.pos;
    const char* end = yy.data_end;
    if (yy_start != NORMAL || !p || *p != '(')
        return false;
    ++p;
    for (size_t k = 0; k < ROW_VALUES; ++k) {
        char next = separator_after(k) == COMMA ? ',' : ')';
        text_view& v = r->*ROW_COLUMNS[k].field;
        p = ROW_COLUMNS[k].token == NUMBER ? tight_number(p, end, next, &v)
                                           : tight_string(p, end, next, &v);
        if (!p)
            return false;
    }
    yytext = const_cast<char*>(p - 1);  // the RPAREN, as if scanned
    yyleng = 1;
    yy.pos = yytext + 1;
    return true;
}
