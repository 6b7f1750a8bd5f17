// The token rules, each written once, as pure functions over a pointer into
// the scanner's buffer. Both the token path (scanner.cpp) and the whole-row
// fast path (row_match.cpp) match with these and nothing else.
//
// Outside quotes, at each token start, the byte's class decides the rule:
//
//    1  capital I       the 110-byte statement head         INSERT
//    6, 7  ' "          into IN_SQUOTE / IN_DQUOTE           no token
//    8-11  ( ) , ;                                           LPAREN RPAREN COMMA SEMICOLON
//   12  digit, minus    -?[0-9]+(\.[0-9]+(e-?[0-9][0-9])?)?  NUMBER
//   13  line feed                                            NEWLINE
//   14  : a c e p s                                          STRAY
//   15  anything else   skipped, one byte per match
//
// Inside quotes the body rule (2, 3) runs up to the first quote of its kind
// that does not stand right after a backslash; that quote (rules 4, 5) goes
// back to NORMAL. The longest match wins, the lower rule on a tie; a head or
// number that cannot be completed backs up to the longest shorter match.
//
// A matcher looks at the token from its first byte `t`. The data it may use
// ends at `end`, where the buffer's first end marker (a 0 byte) stands; a 0
// byte before `end` is data. Every matcher stops at `end` without reading
// the bytes after it for its decision (block loads may read them: the buffer
// is padded, see simd.h). It returns true when the match is decided, with
// its length in `accept`, and false when it ran into `end` first: the caller
// then reads more after the token and calls it again with the same state,
// or, at the end of input, takes `accept` as decided (the end acts like a
// byte that no rule can take). The state records where the scan stands, so
// a long token is scanned once, however many reads it spans.
//
// At `end` each matcher returns:
//   match_head    false, accept 0 (t == end included): it is decided, true,
//                 only by the head's 110 bytes all before `end` or by a
//                 byte before `end` that differs from the head.
//   match_number  at t == end: true, accept 0. Its first byte is judged
//                 without a look at `end`, and the end marker is neither a
//                 digit nor a minus. Past the first byte: false, accept the
//                 number's complete parts so far ("-" gives 0, "12." 2).
//   match_body    false (t == end included: accept 0, at 0), accept the
//                 body's bytes so far.
#ifndef KELVARIN_TOKEN_RULES_H
#define KELVARIN_TOKEN_RULES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"
#include "tokens.h"

namespace kelvarin {

// The statement head that rule 1 matches, 110 bytes.
constexpr char STATEMENT_HEAD[] =
    "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, "
    "`nearby_place`) VALUES";
constexpr size_t STATEMENT_HEAD_LEN = sizeof STATEMENT_HEAD - 1;
static_assert(STATEMENT_HEAD_LEN == 110, "the statement head is 110 bytes");

// What a byte begins in NORMAL mode.
enum byte_class : unsigned char {
    C_SKIP,  // rule 15: skipped, one byte per match
    C_NUL,   // the end marker, or a 0 byte of the data (skipped)
    C_LPAREN,
    C_RPAREN,
    C_COMMA,
    C_SEMI,
    C_NEWLINE,
    C_STRAY,
    C_SQUOTE,
    C_DQUOTE,
    C_DIGIT,
    C_MINUS,
    C_HEAD,  // capital I: maybe the statement head
};

// The one-byte tokens: a byte of these classes is its token, decided at once.
constexpr int one_byte_token(byte_class k)
{
    switch (k) {
    case C_LPAREN:
        return LPAREN;
    case C_RPAREN:
        return RPAREN;
    case C_COMMA:
        return COMMA;
    case C_SEMI:
        return SEMICOLON;
    case C_NEWLINE:
        return NEWLINE;
    case C_STRAY:
        return STRAY;
    default:
        return 0;
    }
}

struct byte_table {
    unsigned char cls[256];  // byte_class of each byte
    short token[256];        // one_byte_token of its class, or 0
    constexpr void set(const char* bytes, byte_class k)
    {
        for (; *bytes; ++bytes)
            cls[static_cast<unsigned char>(*bytes)] = k;
    }
    constexpr byte_table() : cls(), token()
    {
        for (int i = 0; i < 256; ++i)
            cls[i] = C_SKIP;
        cls[0] = C_NUL;
        set("(", C_LPAREN);
        set(")", C_RPAREN);
        set(",", C_COMMA);
        set(";", C_SEMI);
        set("\n", C_NEWLINE);
        set(":aceps", C_STRAY);
        set("'", C_SQUOTE);
        set("\"", C_DQUOTE);
        set("0123456789", C_DIGIT);
        set("-", C_MINUS);
        set("I", C_HEAD);
        for (int i = 0; i < 256; ++i)
            token[i] = static_cast<short>(one_byte_token(static_cast<byte_class>(cls[i])));
    }
};
constexpr byte_table BYTES;

inline bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// Where a match stands between calls of its matcher; offsets from t.
struct match_state {
    size_t at = 0;                 // the next byte to look at
    size_t accept = 0;             // the longest match found so far
    int phase = 0;                 // the rule's own step
    size_t first_zero = SIZE_MAX;  // body rules: offset of the first 0 byte
};

// The statement head, its bytes and then zeros up to a whole number of the
// widest blocks.
struct head_blocks {
    static constexpr size_t WIDEST = 32;
    alignas(WIDEST) char b[(STATEMENT_HEAD_LEN / WIDEST + 1) * WIDEST];
    constexpr head_blocks() : b()
    {
        for (size_t k = 0; k < STATEMENT_HEAD_LEN; ++k)
            b[k] = STATEMENT_HEAD[k];
    }
};
inline constexpr head_blocks HEAD_BLOCKS;

// Whether the STATEMENT_HEAD_LEN bytes at t are the head, compared as whole
// blocks of V: the last block is the head's last B bytes, overlapping the
// one before it. Reads only the head's bytes. The blocks' differences are
// merged before the one mask is taken.
template <class V = simd::baseline>
KELVARIN_INLINE bool is_head(const char* t)
{
    static_assert(simd::is_block<V> && V::size <= head_blocks::WIDEST, "blocks of the head");
    constexpr size_t B = V::size;
    constexpr size_t LAST = STATEMENT_HEAD_LEN - B;
    V differ = V::load(t + LAST) ^ V::load(HEAD_BLOCKS.b + LAST);
    for (size_t k = 0; k + B <= STATEMENT_HEAD_LEN; k += B)
        differ = differ | (V::load(t + k) ^ V::load(HEAD_BLOCKS.b + k));
    return (differ.same(V::splat(0)).bits() & simd::block_bits<V>()) == simd::block_bits<V>();
}

// Rule 1, from the capital I at t: accept is STATEMENT_HEAD_LEN when the whole head
// follows, else 0 (the I alone is then skipped by rule 15).
KELVARIN_INLINE bool match_head(const char* t, const char* end, match_state& s)
{
    if (s.at == 0 && static_cast<size_t>(end - t) >= STATEMENT_HEAD_LEN) {
        s.accept = is_head(t) ? STATEMENT_HEAD_LEN : 0;
        return true;
    }
    for (size_t k = s.at; k < STATEMENT_HEAD_LEN; ++k) {
        if (t + k == end) {
            s.at = k;
            return false;
        }
        if (t[k] != STATEMENT_HEAD[k]) {
            s.accept = 0;
            return true;
        }
    }
    s.accept = STATEMENT_HEAD_LEN;
    return true;
}

// Rule 12, from any byte at t. accept is the number's length; 0 when no
// number starts there (a minus sign not followed by a digit is skipped by
// rule 15; the fast path meets any byte, ".5" for one).
// Backing up: a fraction without digits or an exponent that is not whole
// leaves the match where the last complete part ended.
KELVARIN_INLINE bool match_number(const char* t, const char* end, match_state& s)
{
    enum { SIGN, MINUS, INTEGER, POINT, FRACTION, E, E_MINUS, E_DIGIT };
    size_t k = s.at;
    switch (s.phase) {
    case SIGN:
        if (t[0] != '-') {
            if (!is_digit(t[0]))
                return true;  // accept 0: a number starts with a digit
            s.phase = INTEGER;
            goto integer;
        }
        k = 1;
        [[fallthrough]];
    case MINUS:
        s.phase = MINUS;
        if (t + k == end)
            break;
        if (!is_digit(t[k]))
            return true;  // accept 0
        [[fallthrough]];
    case INTEGER:
    integer:
        s.phase = INTEGER;
        k = static_cast<size_t>(simd::skip_digits::run<simd::baseline>(simd::padded{t + k}) - t);
        s.accept = k;  // every digit run so far is a number
        if (t + k == end)
            break;
        if (t[k] != '.')
            return true;
        ++k;
        [[fallthrough]];
    case POINT:
        s.phase = POINT;
        if (t + k == end)
            break;
        if (!is_digit(t[k]))
            return true;
        [[fallthrough]];
    case FRACTION:
        s.phase = FRACTION;
        k = static_cast<size_t>(simd::skip_digits::run<simd::baseline>(simd::padded{t + k}) - t);
        s.accept = k;
        if (t + k == end)
            break;
        if (t[k] != 'e')
            return true;
        ++k;
        [[fallthrough]];
    case E:
        s.phase = E;
        if (t + k == end)
            break;
        if (t[k] == '-')
            ++k;
        [[fallthrough]];
    case E_MINUS:
        s.phase = E_MINUS;
        if (t + k == end)
            break;
        if (!is_digit(t[k]))
            return true;
        ++k;
        [[fallthrough]];
    case E_DIGIT:
        s.phase = E_DIGIT;
        if (t + k == end)
            break;
        // Two exponent digits decide the match at once: nothing extends it.
        if (is_digit(t[k]))
            s.accept = k + 1;
        return true;
    }
    s.at = k;
    return false;
}

// Rules 2 and 3, from the first body byte at t (the byte after the opening
// quote): accept is the body's length, up to the first `quote` that does not
// stand right after a backslash. 0 bytes before `end` are body bytes; the
// first of them, in first_zero, ends the value. The block search for the
// next quote or 0 byte is simd::body_stop at width W: simd::width_in_use,
// or simd::at_width<V> compiled into the caller.
template <class W>
KELVARIN_INLINE bool match_body_using(const char* t, const char* end, char quote, match_state& s)
{
    size_t k = s.at;
    // Whether the byte before t[k] is a backslash; before t it is the quote.
    bool after_backslash = k > 0 && t[k - 1] == '\\';
    for (;;) {
        const char* p = W::template run<simd::body_stop>(simd::padded{t + k}, quote, after_backslash);
        k = static_cast<size_t>(p - t);
        if (*p == quote) {
            s.accept = k;
            return true;
        }
        if (p == end) {
            s.at = s.accept = k;
            return false;
        }
        if (s.first_zero == SIZE_MAX)
            s.first_zero = k;
        ++k;
        after_backslash = false;
    }
}

// The body rule with the search at the width in use.
inline bool match_body(const char* t, const char* end, char quote, match_state& s)
{
    return match_body_using<simd::width_in_use>(t, end, quote, s);
}

// The body rule with the search compiled into the caller, at block type V.
template <class V>
KELVARIN_INLINE bool match_body_with(const char* t, const char* end, char quote, match_state& s)
{
    return match_body_using<simd::at_width<V>>(t, end, quote, s);
}

// The value's length for a body of `len` bytes: the bytes before its first 0 byte.
inline size_t body_value_len(const match_state& s, size_t len)
{
    return s.first_zero < len ? s.first_zero : len;
}

}  // namespace kelvarin

#endif
