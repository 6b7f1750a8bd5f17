// The runs of a dump that need no byte-by-byte look: found a block at a
// time with the kernels' block type. The input keeps IN_PAD readable bytes
// after its end, so a block may start anywhere before it; bytes past the
// end are never taken for a stop.
#ifndef KELVARIN_STRICT_DUMP_SCAN_H
#define KELVARIN_STRICT_DUMP_SCAN_H

#include <cstdint>
#include <type_traits>

#include "../simd.h"
#include "input.h"

namespace kelvarin::strict {

using scan_block = simd::baseline;
static_assert(scan_block::size <= IN_PAD, "a block may run past the data");

// The first byte in [p, end) whose bit `stops` sets for its block, or end.
template <class Stops>
inline const char* first_stop(const char* p, const char* end, Stops stops)
{
    for (; p < end; p += scan_block::size) {
        uint32_t m = stops(scan_block::load(p));
        if (m) {
            const char* q = p + __builtin_ctz(m);
            return q < end ? q : end;
        }
    }
    return end;
}

// Within a string that becomes a tag, the bytes that end a run the tag
// takes as it is. Of ASCII: either quote, a backslash, the other bytes that
// need a reference in XML (& < >) and the control bytes. Of the others: the
// first byte of a character that is not well-formed UTF-8, or is cut by the
// end of the data read, or is one XML cannot hold. Well-formed characters
// pass without a stop, so that text in any script is one run.
//
// The ASCII stops by their high nibble h and low nibble l:
//   h = 0, 1: every l;  h = 2: l = 2, 6, 7;  h = 3: l = C, E;  h = 5: l = C.
// Each high nibble gets one bit (its row), each low nibble the bits of the
// rows it stops in; a byte stops when the two share a bit. The 32-byte
// marks (tag_stops_looked_up) look both up with a byte shuffle; the other
// widths compare (ascii_stops).
constexpr uint8_t TAG_STOP_ALL = 1, TAG_STOP_2X = 2, TAG_STOP_3X = 4, TAG_STOP_5X = 8;
// The tables as rows of nibbles, as the formatter would not keep them.
// clang-format off
constexpr uint8_t TAG_STOP_HIGH[16] = {TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_2X, TAG_STOP_3X, 0, TAG_STOP_5X, 0, 0,
                                       0,            0,            0,           0,           0, 0,           0, 0};
constexpr uint8_t TAG_STOP_LOW[16] = {
    TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL | TAG_STOP_2X, TAG_STOP_ALL,
    TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL | TAG_STOP_2X, TAG_STOP_ALL | TAG_STOP_2X,
    TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL,
    TAG_STOP_ALL | TAG_STOP_3X | TAG_STOP_5X, TAG_STOP_ALL, TAG_STOP_ALL | TAG_STOP_3X, TAG_STOP_ALL};
// clang-format on

// A byte repeated over a block, loaded from memory: the kernels below need
// more constants than there are vector registers, and a load can be an
// operand of the instruction that uses it, where a constant built in a
// register takes instructions of its own each time. The table is defined
// apart (dump_scan.cpp), so that the compiler does not build the constants
// from their known values after all.
struct repeated_byte_table {
    alignas(32) unsigned char of[256][32];
};
extern const repeated_byte_table repeated_bytes;
template <class V, unsigned char C>
KELVARIN_INLINE V repeated()
{
    static_assert(V::size <= 32, "a block of the constant");
    return V::load(reinterpret_cast<const char*>(repeated_bytes.of[C]));
}

// The ASCII stops of block b; `shifted` is b with its top bits flipped, in
// which signed order is the bytes' unsigned order.
template <class V>
KELVARIN_INLINE V ascii_stops(const V& b, const V& shifted)
{
    V controls = repeated<V, 0x20 ^ 0x80>().greater(shifted);
    return b.same(repeated<V, '\\'>()) | b.same(repeated<V, '\''>()) | b.same(repeated<V, '"'>()) |
           b.same(repeated<V, '&'>()) | b.same(repeated<V, '<'>()) | b.same(repeated<V, '>'>()) | controls;
}

// Continuation bytes (0x80 to 0xBF): as signed bytes, those below 0xC0.
template <class V>
KELVARIN_INLINE V continuation(const V& x)
{
    return repeated<V, 0xC0>().greater(x);
}

// Bytes of at least c, given the block with its top bits flipped.
template <unsigned char C, class V>
KELVARIN_INLINE V at_least(const V& shifted)
{
    return shifted.greater(repeated<V, static_cast<unsigned char>((C - 1) ^ 0x80)>());
}

// Leads c whose second byte is below c2 (as signed bytes; it is a
// continuation byte wherever the shape holds), or above it.
template <unsigned char LEAD, unsigned char SECOND, class V>
KELVARIN_INLINE V second_below(const V& b, const V& second)
{
    return b.same(repeated<V, LEAD>()) & repeated<V, SECOND>().greater(second);
}
template <unsigned char LEAD, unsigned char SECOND, class V>
KELVARIN_INLINE V second_above(const V& b, const V& second)
{
    return b.same(repeated<V, LEAD>()) & second.greater(repeated<V, SECOND>());
}

// The characters of the block at p that a tag cannot take as they are,
// marked at a first byte. Each byte that starts a character is checked
// forward: the bytes after it (loaded as blocks from p + 1 to p + 4) must be
// exactly the continuation bytes its length needs, and a byte that never
// starts a character is marked. So a run that starts at a character's
// first byte and has no mark is whole, well-formed characters; a
// continuation byte without its lead marks the character before it. Some
// leads allow a narrower range of second bytes (no overlong forms,
// surrogates or code points past U+10FFFF). Every character starting EF BF
// (U+FFC0 to U+FFFF, among them U+FFFE and U+FFFF, which XML cannot hold)
// is marked too: the reader looks at those one at a time.
template <class V>
KELVARIN_INLINE V utf8_stops(const char* p, const V& b, const V& shifted)
{
    V needs1 = at_least<0xC0>(shifted), needs2 = at_least<0xE0>(shifted), needs3 = at_least<0xF0>(shifted);
    V second = V::load(p + 1);
    V c1 = continuation(second), c2 = continuation(V::load(p + 2)), c3 = continuation(V::load(p + 3)),
      c4 = continuation(V::load(p + 4));
    // ASCII and leads: the continuation bytes their length needs, then none.
    V shape = (c1 ^ needs1) | (needs1 & (c2 ^ needs2)) | (needs2 & (c3 ^ needs3)) | (needs3 & c4);
    shape = shape.and_not(continuation(b));
    V never = at_least<0xF5>(shifted) | (b & repeated<V, 0xFE>()).same(repeated<V, 0xC0>());
    // The leads whose second byte has a narrower range; EF BF.
    V range = second_below<0xE0, 0xA0>(b, second) | second_above<0xED, 0x9F>(b, second) |
              second_below<0xF0, 0x90>(b, second) | second_above<0xF4, 0x8F>(b, second) |
              (b.same(repeated<V, 0xEF>()) & second.same(repeated<V, 0xBF>()));
    return shape | never | range;
}

// Bit k: byte k of the block at p ends a run (see above).
template <class V>
KELVARIN_INLINE uint32_t tag_stops_compared(const char* p)
{
    V b = V::load(p);
    V shifted = b ^ repeated<V, 0x80>();
    return (ascii_stops(b, shifted) | utf8_stops(p, b, shifted)).bits();
}

#if defined(KELVARIN_SIMD_AVX2)
// The same marks with fewer instructions where a byte shuffle is at hand.
// The faults that a byte and the one after it show alone are found by
// three table lookups: by the byte's high nibble, its low nibble and the
// next byte's high nibble. Each kind of fault has a bit, set in each table
// for the nibbles it needs; a byte is marked when the three results share
// one. The ASCII stops come from the same two nibbles of the byte.
constexpr uint8_t PAIR_TOO_SHORT = 1;    // a lead, then no continuation byte
constexpr uint8_t PAIR_TOO_LONG = 2;     // ASCII, then a continuation byte
constexpr uint8_t PAIR_OVERLONG_2 = 4;   // C0, C1
constexpr uint8_t PAIR_OVERLONG_3 = 8;   // E0, then 80 to 9F
constexpr uint8_t PAIR_SURROGATE = 16;   // ED, then A0 to BF
constexpr uint8_t PAIR_OVERLONG_4 = 32;  // F0, then 80 to 8F
constexpr uint8_t PAIR_TOO_LARGE = 64;   // F4, then 90 to BF
constexpr uint8_t PAIR_NEVER = 128;      // F5 to FF
constexpr uint8_t PAIR_ANY_LOW = PAIR_TOO_SHORT | PAIR_TOO_LONG;
constexpr uint8_t PAIR_BY_HIGH[16] = {PAIR_TOO_LONG,
                                      PAIR_TOO_LONG,
                                      PAIR_TOO_LONG,
                                      PAIR_TOO_LONG,
                                      PAIR_TOO_LONG,
                                      PAIR_TOO_LONG,
                                      PAIR_TOO_LONG,
                                      PAIR_TOO_LONG,
                                      0,
                                      0,
                                      0,
                                      0,
                                      PAIR_TOO_SHORT | PAIR_OVERLONG_2,
                                      PAIR_TOO_SHORT,
                                      PAIR_TOO_SHORT | PAIR_OVERLONG_3 | PAIR_SURROGATE,
                                      PAIR_TOO_SHORT | PAIR_OVERLONG_4 | PAIR_TOO_LARGE | PAIR_NEVER};
constexpr uint8_t PAIR_BY_LOW[16] = {PAIR_ANY_LOW | PAIR_OVERLONG_2 | PAIR_OVERLONG_3 | PAIR_OVERLONG_4,
                                     PAIR_ANY_LOW | PAIR_OVERLONG_2,
                                     PAIR_ANY_LOW,
                                     PAIR_ANY_LOW,
                                     PAIR_ANY_LOW | PAIR_TOO_LARGE,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_SURROGATE | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER,
                                     PAIR_ANY_LOW | PAIR_NEVER};
constexpr uint8_t PAIR_NOT_CONTINUATION = PAIR_TOO_SHORT | PAIR_OVERLONG_2 | PAIR_NEVER;
constexpr uint8_t PAIR_BY_NEXT_HIGH[16] = {
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_TOO_LONG | PAIR_OVERLONG_2 | PAIR_OVERLONG_3 | PAIR_OVERLONG_4 | PAIR_NEVER,
    PAIR_TOO_LONG | PAIR_OVERLONG_2 | PAIR_OVERLONG_3 | PAIR_TOO_LARGE | PAIR_NEVER,
    PAIR_TOO_LONG | PAIR_OVERLONG_2 | PAIR_SURROGATE | PAIR_TOO_LARGE | PAIR_NEVER,
    PAIR_TOO_LONG | PAIR_OVERLONG_2 | PAIR_SURROGATE | PAIR_TOO_LARGE | PAIR_NEVER,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION,
    PAIR_NOT_CONTINUATION};

KELVARIN_AVX2 inline __m256i lookup(const uint8_t (&table)[16], __m256i nibbles)
{
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table))),
                               nibbles);
}

KELVARIN_AVX2 inline uint32_t tag_stops_looked_up(const char* p)
{
    using vec = simd::vec32;
    vec b = vec::load(p), second = vec::load(p + 1);
    const __m256i nibble = repeated<vec, 0x0F>().v;
    __m256i high = _mm256_and_si256(_mm256_srli_epi16(b.v, 4), nibble);
    __m256i low = _mm256_and_si256(b.v, nibble);
    __m256i next_high = _mm256_and_si256(_mm256_srli_epi16(second.v, 4), nibble);
    __m256i pair = _mm256_and_si256(_mm256_and_si256(lookup(PAIR_BY_HIGH, high), lookup(PAIR_BY_LOW, low)),
                                    lookup(PAIR_BY_NEXT_HIGH, next_high));
    __m256i ascii = _mm256_and_si256(lookup(TAG_STOP_HIGH, high), lookup(TAG_STOP_LOW, low));
    __m256i neither = _mm256_cmpeq_epi8(_mm256_or_si256(pair, ascii), _mm256_setzero_si256());
    // The bytes after a lead of three or four bytes: the continuation
    // bytes its length needs, then none.
    vec shifted = b ^ repeated<vec, 0x80>();
    vec needs1 = at_least<0xC0>(shifted), needs2 = at_least<0xE0>(shifted), needs3 = at_least<0xF0>(shifted);
    vec c2 = continuation(vec::load(p + 2)), c3 = continuation(vec::load(p + 3)), c4 = continuation(vec::load(p + 4));
    vec longer = (needs1 & (c2 ^ needs2)) | (needs2 & (c3 ^ needs3)) | (needs3 & c4) |
                 (b.same(repeated<vec, 0xEF>()) & second.same(repeated<vec, 0xBF>()));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(neither)) | longer.bits();
}
#endif

// The marks of the block at p at width V: looked up where the block type
// has a byte shuffle, compared otherwise.
template <class V>
KELVARIN_INLINE uint32_t tag_stops(const char* p)
{
#if defined(KELVARIN_SIMD_AVX2)
    if constexpr (std::is_same<V, simd::vec32>::value)
        return tag_stops_looked_up(p);
    else
        return tag_stops_compared<V>(p);
#else
    return tag_stops_compared<V>(p);
#endif
}

// Within a string that is skipped: the quote or a backslash.
inline const char* scan_string_end(const char* p, const char* end, char quote)
{
    return first_stop(p, end, [quote](scan_block b) { return b.eq(quote) | b.eq('\\'); });
}

// Within a statement that is skipped: a quote of any kind, the start of a
// comment, or the first byte of the terminator.
inline const char* skip_plain_statement(const char* p, const char* end, char terminator)
{
    return first_stop(p, end, [terminator](scan_block b) {
        return b.eq('\'') | b.eq('"') | b.eq('`') | b.eq('-') | b.eq('#') | b.eq('/') | b.eq(terminator);
    });
}

}  // namespace kelvarin::strict

#endif
