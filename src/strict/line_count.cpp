#include "line_count.h"

#include "../simd.h"

namespace kelvarin::strict {

namespace {

// Every byte of the input passes here once, a block at a time: each line
// feed adds one to its lane's byte counter, and the counters are summed
// before any can overflow (no popcount instruction needed).
#if defined(__SSE2__)
uint64_t count_16(const char*& p, const char* end)
{
    uint64_t n = 0;
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i lanes = zero;
        for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16)
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
        __m128i sums = _mm_sad_epu8(lanes, zero);
        n += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    return n;
}
#elif defined(KELVARIN_SIMD_NEON)
uint64_t count_16(const char*& p, const char* end)
{
    uint64_t n = 0;
    const uint8x16_t lf = vdupq_n_u8('\n');
    while (end - p >= 16) {
        uint8x16_t lanes = vdupq_n_u8(0);
        for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16)
            lanes = vsubq_u8(lanes, vceqq_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(p)), lf));
        n += vaddlvq_u8(lanes);
    }
    return n;
}
#endif

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 uint64_t count_32(const char*& p, const char* end)
{
    uint64_t n = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    while (end - p >= 32) {
        __m256i lanes = zero;
        for (int i = 0; i < 255 && end - p >= 32; ++i, p += 32)
            lanes =
                _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lf));
        __m256i sums = _mm256_sad_epu8(lanes, zero);
        n += static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    return n;
}
#endif

}  // namespace

uint64_t count_line_feeds(const char* p, const char* end)
{
    uint64_t n = 0;
#if defined(KELVARIN_SIMD_AVX2)
    if (simd::width() == simd::WIDE32)
        n += count_32(p, end);
#endif
#if defined(KELVARIN_SIMD_16)
    if (simd::width() != simd::SCALAR)
        n += count_16(p, end);
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

}  // namespace kelvarin::strict
