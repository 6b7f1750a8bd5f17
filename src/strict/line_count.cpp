#include "line_count.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace strict {

uint64_t count_line_feeds(const char* p, const char* end)
{
    uint64_t n = 0;
#if defined(__SSE2__)
    // Every byte of the document passes here once: 16 at a time.
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        n += static_cast<uint64_t>(__builtin_popcount(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

}  // namespace strict
