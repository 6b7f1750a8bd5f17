// The whole-row fast path. Most rows are written tightly, with nothing
// between their tokens, and lie wholly in the data at hand; such a row is
// matched here in one go, by the same matchers as the token path, without
// a call per token. A row that is not tight, holds an empty string, or runs
// into the end of the data is left to the token path, untouched.
//
// The columns are matched by code unrolled per column, so that each has
// branches of its own: a date is always the same length, a text never, and
// a branch shared by both would be mispredicted on every row.

#include <utility>

#include "flexer.h"
#include "flexer_input.h"
#include "simd.h"
#include "token_rules.h"

namespace {

// A NUMBER at p, followed directly by `next`; returns the position after
// `next`, or nullptr.
KELVARIN_INLINE const char* tight_number(const char* p, const char* end, char next, text_view* v)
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
template <class V>
KELVARIN_INLINE const char* tight_string(const char* p, const char* end, char next, text_view* v)
{
    if (*p != '\'' || p[1] == '\'')
        return nullptr;
    const char* body = p + 1;
    match_state s;
    if (!match_body_with<V>(body, end, '\'', s) || body[s.accept + 1] != next)
        return nullptr;
    *v = text_view{body, body_value_len(s, s.accept)};
    return body + s.accept + 2;
}

template <class V, size_t K>
KELVARIN_INLINE const char* tight_column(const char* p, const char* end, bug_row* r)
{
    constexpr char next = separator_after(K) == COMMA ? ',' : ')';
    text_view* v = &(r->*ROW_COLUMNS[K].field);
    if constexpr (ROW_COLUMNS[K].token == NUMBER)
        return tight_number(p, end, next, v);
    else
        return tight_string<V>(p, end, next, v);
}

template <class V, size_t... K>
KELVARIN_INLINE const char* tight_columns(const char* p, const char* end, bug_row* r,
                                          std::index_sequence<K...>)
{
    ((p = p ? tight_column<V, K>(p, end, r) : nullptr), ...);
    return p;
}

// The row from the LPAREN at p; returns the position after its RPAREN.
template <class V>
KELVARIN_INLINE const char* tight_row_with(const char* p, const char* end, bug_row* r)
{
    return tight_columns<V>(p + 1, end, r, std::make_index_sequence<ROW_VALUES>());
}

const char* tight_row_baseline(const char* p, const char* end, bug_row* r)
{
    return tight_row_with<simd::baseline>(p, end, r);
}

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 const char* tight_row_avx2(const char* p, const char* end, bug_row* r)
{
    return tight_row_with<simd::vec32>(p, end, r);
}
#else
#define tight_row_avx2 tight_row_baseline
#endif

const auto tight_row = simd::for_this_processor(tight_row_baseline, tight_row_avx2);

}  // namespace

bool yy_match_row(bug_row* r)
{
    const char* p = yy.pos;
    if (yy_start != NORMAL || !p || *p != '(')
        return false;
    p = tight_row(p, yy.data_end, r);
    if (!p)
        return false;
    yytext = const_cast<char*>(p - 1);  // the RPAREN, as if scanned
    yyleng = 1;
    yy.pos = yytext + 1;
    return true;
}
