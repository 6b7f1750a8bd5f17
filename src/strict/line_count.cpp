#include "line_count.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strict {

uint64_t count_line_feeds(const char* p, const char* end)
{
    uint64_t n = 0;
#if defined(__SSE2__)
    // Every byte of the document passes here once: 16 at a time, each
    // line feed adding one to its lane's byte counter, the counters summed
    // before any can overflow (no popcount instruction needed).
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i lanes = zero;
        for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));
        }
        __m128i sums = _mm_sad_epu8(lanes, zero);
        n += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

}  // namespace strict
