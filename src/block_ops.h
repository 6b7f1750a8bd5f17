// Byte-block helpers for data followed by at least BLOCK_PAD readable
// bytes: the scanner's buffer keeps zeroed padding after its end markers,
// and the output room for an element is reserved with the same padding.
#ifndef KELVARIN_BLOCK_OPS_H
#define KELVARIN_BLOCK_OPS_H

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Readable (or writable) bytes that the block helpers need after the data:
// one 32-byte block.
constexpr size_t BLOCK_PAD = 32;

// Whether the processor has 32-byte vector instructions; set once at start.
extern const bool cpu_has_avx2;

// find_byte_or_nul for long texts: 32 bytes at a time where the processor
// allows it.
const char* find_byte_or_nul_long(const char* p, char c);

// The first byte from p on that is `c` or 0. The 0 end markers stop the
// search, and each 16-byte load starts at a byte before them.
inline const char* find_byte_or_nul(const char* p, char c)
{
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(c);
    const __m128i zero = _mm_setzero_si128();
    for (;; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, want), _mm_cmpeq_epi8(v, zero))));
        if (mask)
            return p + __builtin_ctz(mask);
    }
#else
    while (*p != c && *p != 0)
        ++p;
    return p;
#endif
}

// The first byte from p on that is not an ASCII digit; the end markers
// stop it like any other byte.
inline const char* skip_digits(const char* p)
{
#if defined(__SSE2__)
    const __m128i zero_char = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    for (;; p += 16) {
        __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero_char);
        // d - '0' is at most 9 exactly for the digits, unsigned.
        __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, nine), d);
        unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & 0xFFFFu;
        if (other)
            return p + __builtin_ctz(other);
    }
#else
    while (static_cast<unsigned char>(*p - '0') < 10)
        ++p;
    return p;
#endif
}

// Copies n bytes in whole 16-byte blocks: reads up to 15 bytes past s + n
// and writes up to 15 bytes past o + n. Returns o + n.
inline char* copy_padded(char* o, const char* s, size_t n)
{
#if defined(__SSE2__)
    for (size_t i = 0; i < n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
#else
    std::memcpy(o, s, n);
#endif
    return o + n;
}

#endif
