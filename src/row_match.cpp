// The whole-row fast path. Most rows are written tightly, with nothing
// between their tokens, and lie wholly in the data at hand; such a row is
// matched here in one go, by the same matchers as the token path, without
// a call per token. Where a row stops being tight (a blank, an empty
// string, the end of the data), matching stops after the last whole column
// and its separator: a token boundary, from which the token path goes on
// exactly as if it had matched those columns itself.
//
// The columns are matched by code unrolled per column, so that each has
// branches of its own: a date is always the same length, a text never, and
// a branch shared by both would be mispredicted on every row.

#include "row_match.h"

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
KELVARIN_INLINE const char* tight_column(const char* p, const char* end, text_view* values)
{
    constexpr char next = separator_after(K) == COMMA ? ',' : ')';
    if constexpr (COLUMN_TOKEN[K] == NUMBER)
        return tight_number(p, end, next, &values[K]);
    else
        return tight_string<V>(p, end, next, &values[K]);
}

// Column K and those after it, from p, as far as they are tight: returns
// how many, and leaves p after the separator of the last of them. Each
// column is its own instantiation, so each has branches of its own.
template <class V, size_t K>
KELVARIN_INLINE size_t tight_columns_from(const char*& p, const char* end, text_view* values)
{
    if constexpr (K == ROW_VALUES) {
        return 0;
    } else {
        const char* q = tight_column<V, K>(p, end, values);
        if (!q)
            return 0;
        p = q;
        return 1 + tight_columns_from<V, K + 1>(p, end, values);
    }
}

template <class V>
KELVARIN_INLINE size_t tight_row_with(const char*& p, const char* end, text_view* values)
{
    return tight_columns_from<V, 0>(p, end, values);
}

template <class V>
size_t tight_row_at(const char*& p, const char* end, text_view* values)
{
    return tight_row_with<V>(p, end, values);
}

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 size_t tight_row_avx2(const char*& p, const char* end, text_view* values)
{
    return tight_row_with<simd::vec32>(p, end, values);
}
#endif

}  // namespace

// The row matcher at each width; simd.cpp decides which one runs.
const simd::per_width<tight_row_fn> tight_row = {{
    tight_row_at<simd::vec8>,
    tight_row_at<simd::baseline>,
#if defined(KELVARIN_SIMD_AVX2)
    tight_row_avx2,
#else
    tight_row_at<simd::baseline>,
#endif
}};
