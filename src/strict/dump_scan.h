// The runs of a dump that need no byte-by-byte look: found a block at a
// time with the kernels' block type. The input keeps IN_PAD readable bytes
// after its end, so a block may start anywhere before it; bytes past the
// end are never taken for a stop.
#ifndef KELVARIN_STRICT_DUMP_SCAN_H
#define KELVARIN_STRICT_DUMP_SCAN_H

#include <cstdint>

#include "../simd.h"
#include "input.h"

namespace strict {

using Block = simd::baseline;
static_assert(Block::size <= IN_PAD, "a block may run past the data");

// The first byte in [p, end) whose bit `stops` sets for its block, or end.
template <class Stops>
inline const char* first_stop(const char* p, const char* end, Stops stops)
{
    for (; p < end; p += Block::size) {
        uint32_t m = stops(Block::load(p));
        if (m) {
            const char* q = p + __builtin_ctz(m);
            return q < end ? q : end;
        }
    }
    return end;
}

// Within a string that becomes a tag, the bytes that end a run the tag
// takes as it is: either quote, a backslash, the other bytes that need a
// reference in XML (& < >), control bytes and the bytes of multi-byte
// characters. By their high nibble h and low nibble l:
//   h = 0, 1 and 8 to F: every l;  h = 2: l = 2, 6, 7;  h = 3: l = C, E;
//   h = 5: l = C.
// Each high nibble gets one bit (its row), each low nibble the bits of the
// rows it stops in; a byte stops when the two share a bit. Wide blocks look
// both up with a byte shuffle; narrower ones compare.
constexpr uint8_t TAG_STOP_ALL = 1, TAG_STOP_2X = 2, TAG_STOP_3X = 4, TAG_STOP_5X = 8;
constexpr uint8_t TAG_STOP_HIGH[16] = {TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_2X, TAG_STOP_3X, 0, TAG_STOP_5X, 0, 0,
                                       TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL,
                                       TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL};
constexpr uint8_t TAG_STOP_LOW[16] = {
    TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL | TAG_STOP_2X, TAG_STOP_ALL,
    TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL | TAG_STOP_2X, TAG_STOP_ALL | TAG_STOP_2X,
    TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL, TAG_STOP_ALL,
    TAG_STOP_ALL | TAG_STOP_3X | TAG_STOP_5X, TAG_STOP_ALL, TAG_STOP_ALL | TAG_STOP_3X, TAG_STOP_ALL};

inline uint32_t tag_stops(const simd::vec8& b)
{
    uint32_t m = 0;
    for (size_t k = 0; k < simd::vec8::size; ++k)
        m |= static_cast<uint32_t>((TAG_STOP_HIGH[b.b[k] >> 4] & TAG_STOP_LOW[b.b[k] & 0x0F]) != 0) << k;
    return m;
}

#if defined(__SSE2__)
inline uint32_t tag_stops(const simd::vec16& b)
{
    return b.eq('\'') | b.eq('"') | b.eq('\\') | b.eq('&') | b.eq('<') | b.eq('>') | b.controls_or_high();
}
#endif

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 inline uint32_t tag_stops(const simd::vec32& b)
{
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(TAG_STOP_HIGH)));
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(TAG_STOP_LOW)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i h = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(b.v, 4), nibble));
    __m256i l = _mm256_shuffle_epi8(low, _mm256_and_si256(b.v, nibble));
    __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(h, l), _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
}
#endif

// The first stop in [p, end) at the block width V.
template <class V>
KELVARIN_INLINE const char* tag_stop_with(const char* p, const char* end)
{
    static_assert(V::size <= IN_PAD, "a block may run past the data");
    for (; p < end; p += V::size) {
        uint32_t m = tag_stops(V::load(p));
        if (m) {
            const char* q = p + __builtin_ctz(m);
            return q < end ? q : end;
        }
    }
    return end;
}

// tag_stop_with at the kernel width in use (simd::width), looked up once
// by the reader.
using TagStopScan = const char* (*)(const char* p, const char* end);
TagStopScan tag_stop_scan();

// Within a string that is skipped: the quote or a backslash.
inline const char* scan_string_end(const char* p, const char* end, char quote)
{
    return first_stop(p, end, [quote](Block b) { return b.eq(quote) | b.eq('\\'); });
}

// Within a statement that is skipped: a quote of any kind, the start of a
// comment, or the first byte of the terminator.
inline const char* skip_plain_statement(const char* p, const char* end, char terminator)
{
    return first_stop(p, end, [terminator](Block b) {
        return b.eq('\'') | b.eq('"') | b.eq('`') | b.eq('-') | b.eq('#') | b.eq('/') | b.eq(terminator);
    });
}

}  // namespace strict

#endif
