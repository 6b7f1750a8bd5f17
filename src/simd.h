// The one place that knows about vector instructions.
//
// Each kernel is written once, as a template over a block type: `vec16`
// (SSE2, the x86-64 baseline), `vec32` (AVX2, only where the processor has
// it) or `vec8` (plain bytes, the portable fallback). A block type loads
// `size` bytes and turns a comparison into a bit mask, bit k for byte k.
// Short work (digit runs, copies of a few dozen bytes) uses the baseline
// width inline; long work (string bodies, escaping) goes through the
// kernels that simd.cpp picks once, at start, for the processor at hand.
//
// Kernels read, and the copying ones write, whole blocks: up to PAD bytes
// past the end of the data they are given. Their arguments say so in their
// types: `padded` for input, `padded_out` for output. Whoever makes such a
// pointer promises PAD accessible bytes after the data; what those bytes
// hold is unspecified, and no kernel's result depends on them beyond what
// its comment says.
#ifndef KELVARIN_SIMD_H
#define KELVARIN_SIMD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVARIN_SIMD_AVX2 1
#endif

// For code that must be compiled into each function that uses it: the
// kernels below, for the instruction set of their caller, and matchers
// whose branches should be each caller's own.
#define KELVARIN_INLINE __attribute__((always_inline)) inline

namespace simd {

// Bytes that may be read or written past the end of padded data: two of
// the widest blocks.
constexpr size_t PAD = 64;

// A position in input data that is followed by at least PAD readable bytes.
struct padded {
    const char* p;
    padded operator+(size_t k) const { return padded{p + k}; }
};

// A position in output storage with at least PAD writable bytes beyond
// what the caller keeps.
struct padded_out {
    char* p;
};

// ---- block types -----------------------------------------------------------

// Portable fallback: eight bytes, compared one by one.
struct vec8 {
    static constexpr size_t size = 8;
    using mask = uint32_t;
    unsigned char b[8];
    static vec8 load(const char* p)
    {
        vec8 v;
        std::memcpy(v.b, p, 8);
        return v;
    }
    void store(char* o) const { std::memcpy(o, b, 8); }
    mask eq(char c) const
    {
        mask m = 0;
        for (size_t k = 0; k < 8; ++k)
            m |= static_cast<mask>(b[k] == static_cast<unsigned char>(c)) << k;
        return m;
    }
    mask digits() const
    {
        mask m = 0;
        for (size_t k = 0; k < 8; ++k)
            m |= static_cast<mask>(static_cast<unsigned char>(b[k] - '0') < 10) << k;
        return m;
    }
};

#if defined(__SSE2__)
struct vec16 {
    static constexpr size_t size = 16;
    using mask = uint32_t;
    __m128i v;
    static vec16 load(const char* p)
    {
        return vec16{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    void store(char* o) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v); }
    mask eq(char c) const
    {
        return static_cast<mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    }
    mask digits() const
    {
        // byte - '0' is at most 9, unsigned, exactly for the digits.
        __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        return static_cast<mask>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    }
};
using baseline = vec16;
#else
using baseline = vec8;
#endif

#if defined(KELVARIN_SIMD_AVX2)
#define KELVARIN_AVX2 __attribute__((target("avx2")))
// Only called from functions compiled for AVX2 (see simd.cpp), and only
// when the processor has it.
struct vec32 {
    static constexpr size_t size = 32;
    using mask = uint32_t;
    __m256i v;
    KELVARIN_AVX2 static vec32 load(const char* p)
    {
        return vec32{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    KELVARIN_AVX2 void store(char* o) const
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
    }
    KELVARIN_AVX2 mask eq(char c) const
    {
        return static_cast<mask>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
    }
    KELVARIN_AVX2 mask digits() const
    {
        __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        return static_cast<mask>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d)));
    }
};
#endif

// Bits of a mask below bit k (k < 32).
inline uint32_t below(size_t k)
{
    return (uint32_t{1} << k) - 1;
}

// ---- kernels ---------------------------------------------------------------
// Generic forms; always inlined, so that each instantiation is compiled for
// the instruction set of the function it lands in.

// The first byte from p on that is not an ASCII digit (a 0 byte, the end
// marker of padded data included).
template <class V>
KELVARIN_INLINE const char* skip_digits_with(const char* p)
{
    for (;; p += V::size) {
        uint32_t other = ~V::load(p).digits() & below(V::size);
        if (other)
            return p + __builtin_ctz(other);
    }
}

// The first byte from p on that is a 0 byte or a `quote` that does not
// stand right after a backslash; `after_backslash` tells whether the byte
// before p is a backslash. One pass, no restart at an escaped quote: the
// backslash mask, shifted by one byte, cancels the quotes it escapes.
template <class V>
KELVARIN_INLINE const char* body_stop_with(const char* p, char quote, bool after_backslash)
{
    uint32_t carry = after_backslash;
    for (;; p += V::size) {
        V v = V::load(p);
        uint32_t slash = v.eq('\\');
        uint32_t escaped = (slash << 1) | carry;
        carry = (slash >> (V::size - 1)) & 1;
        uint32_t stop = (v.eq(quote) & ~escaped) | v.eq('\0');
        if (stop)
            return p + __builtin_ctz(stop);
    }
}

// ---- the kernels as the rest of the program calls them -----------------------

// skip_digits_with at the baseline width: digit runs are short.
KELVARIN_INLINE const char* skip_digits(padded p)
{
    return skip_digits_with<baseline>(p.p);
}

// Copies n bytes from s to o in whole baseline blocks. Returns o.p + n.
inline char* copy(padded_out o, padded s, size_t n)
{
    for (size_t i = 0; i < n; i += baseline::size)
        baseline::load(s.p + i).store(o.p + i);
    return o.p + n;
}

// body_stop_with at the widest width the processor has: bodies can be long.
const char* body_stop(padded p, char quote, bool after_backslash);

// Whether the processor has 32-byte blocks; decided once, on first use (so
// that it is right also for choices made while other files initialise).
bool has_avx2();

// For kernels that are instantiated inside a larger function (so that each
// use has branches of its own): the instantiation for this processor, from
// the decision above.
template <class F>
F for_this_processor(F baseline_version, F avx2_version)
{
    return has_avx2() ? avx2_version : baseline_version;
}

}  // namespace simd

#endif
