/*
 * Chooses between a 32-byte AVX2 search and the inline one by a flag set during static
 * initialization.
 */
#include "block_ops.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVARIN_HAVE_AVX2_PATH 1
#endif

namespace {
bool detect_avx2()
{
#if defined(KELVARIN_HAVE_AVX2_PATH)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

#if defined(KELVARIN_HAVE_AVX2_PATH)
// The attribute permits AVX2 in this function alone, so it must be called only after the processor
// check.
__attribute__((target("avx2"))) const char* find_byte_or_nul_avx2(const char* p, char c)
{
    const __m256i want = _mm256_set1_epi8(c);
    const __m256i zero = _mm256_setzero_si256();
    for (;; p += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, want), _mm256_cmpeq_epi8(v, zero))));
        // Bit k stands for p[k], so the lowest set bit is the first match: 0x48 gives p + 3.
        if (mask)
            return p + __builtin_ctz(mask);
    }
}
#endif
}  // namespace

const bool cpu_has_avx2 = detect_avx2();

const char* find_byte_or_nul_long(const char* p, char c)
{
#if defined(KELVARIN_HAVE_AVX2_PATH)
    if (cpu_has_avx2)
        return find_byte_or_nul_avx2(p, c);
#endif
    return find_byte_or_nul(p, c);
}
