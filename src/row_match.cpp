// The row fast path. A row written tightly, with nothing between its
// tokens, no 0 byte and entirely in the buffer, is matched here by pointer
// under the same token rules as yy_scan; anything else is left to yy_scan.
// Every byte looked at follows a non-zero byte, so the end markers stop each
// loop and no read goes past the padding.

#include <cstring>

#include "block_ops.h"
#include "bug_row.h"
#include "flexer.h"
#include "flexer_input.h"

namespace {

// Where the last attempt stopped: the first byte that did not fit.
const char* tight_fail = nullptr;

inline const char* fail_at(const char* p)
{
    tight_fail = p;
    return nullptr;
}

// End of the number whose digits start at p (after its minus sign).
inline const char* number_end(const char* p)
{
    p = skip_digits(p);
    if (p[0] != '.' || !is_digit(p[1]))
        return p;
    const char* q = skip_digits(p + 2);
    if (*q != 'e')
        return q;
    const char* e = q + 1;
    if (*e == '-')
        ++e;
    if (is_digit(e[0]) && is_digit(e[1]))
        return e + 2;
    return q;
}

inline const char* tight_number(const char* p, text_view* v)
{
    const char* start = p;
    if (*p == '-')
        ++p;
    if (!is_digit(*p))
        return fail_at(p);
    p = number_end(p);
    *v = text_view{start, static_cast<size_t>(p - start)};
    return p;
}

// A single-quoted string with a non-empty body and no 0 byte; returns the
// position after its closing quote.
template <const char* (*find)(const char*, char)>
inline const char* tight_string(const char* p, text_view* v)
{
    if (*p != '\'')
        return fail_at(p);
    const char* body = ++p;
    if (*body == '\'')
        return fail_at(p);  // empty: no token at all
    for (;;) {
        p = find(p, '\'');
        if (*p == 0)
            return fail_at(p);
        if (p[-1] != '\\')  // p > body: the body's first byte is no quote
            break;
        ++p;
    }
    *v = text_view{body, static_cast<size_t>(p - body)};
    return p + 1;
}

inline const char* then(const char* p, char c)
{
    if (!p)
        return nullptr;
    return *p == c ? p + 1 : fail_at(p);
}
bool match_tight_row(bug_row* r)
{
    const char* p = then(yy_c_buf_p, '(');
    if (p)
        p = then(tight_number(p, &r->id), ',');
    if (p)
        p = then(tight_number(p, &r->lon), ',');
    if (p)
        p = then(tight_number(p, &r->lat), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul_long>(p, &r->text), ',');
    if (p)
        p = then(tight_number(p, &r->type), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul>(p, &r->last_changed), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul>(p, &r->date_created), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul_long>(p, &r->nearby_place), ')');
    if (!p)
        return false;
    yytext = const_cast<char*>(p - 1);  // the RPAREN, as if scanned
    yyleng = 1;
    yy_c_buf_p = yytext + 1;
    return true;
}

}  // namespace

bool yy_match_row(bug_row* r)
{
    if (match_tight_row(r))
        return true;
    // A row that runs into the end of the data, past its first byte: token
    // by token, matching would now read with the row pinned from its '(';
    // do that same read here and try once more.
    if (tight_fail != yy_data_end || tight_fail == yy_c_buf_p)
        return false;
    yy_pin = yytext = yy_c_buf_p;
    bool got = yy_refill();
    yy_pin = nullptr;
    return got && match_tight_row(r);
}
