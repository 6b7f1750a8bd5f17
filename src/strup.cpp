#include "strup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "block_ops.h"
#include "memory.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

char* glob_bu = nullptr;
size_t glob_busize = 0;

namespace {

inline bool needs_work(unsigned char c)
{
    return c == '<' || c == '\\' || c == '&';
}

// Rule 3: do the `left` bytes at p begin with one of the five entity names,
// semicolon included? The first byte picks the only names that can fit.
inline bool entity_name_at(const char* p, size_t left)
{
    if (left < 3)
        return false;
    switch (p[0]) {
    case 'a':
        return (left >= 4 && std::memcmp(p, "amp;", 4) == 0) ||
               (left >= 5 && std::memcmp(p, "apos;", 5) == 0);
    case 'l':
        return p[1] == 't' && p[2] == ';';
    case 'g':
        return p[1] == 't' && p[2] == ';';
    case 'q':
        return left >= 5 && std::memcmp(p, "quot;", 5) == 0;
    default:
        return false;
    }
}

// Applies the rule for the '<', backslash or ampersand at in[i]; returns the
// next position.
inline size_t escape_one(char*& o, const char* in, size_t i, size_t n)
{
    char c = in[i];
    if (c == '<') {
        std::memcpy(o, " ## ", 4);
        o += 4;
        return n - i >= 6 ? i + 6 : n;
    }
    if (c == '\\' && i + 1 < n && in[i + 1] == '\'') {
        std::memcpy(o, "&apos;", 6);
        o += 6;
        return i + 2;
    }
    if (entity_name_at(in + i + 1, n - i - 1)) {
        *o++ = c;
        return i + 1;
    }
    std::memcpy(o, "&amp;", 5);
    o += 5;
    return i + 1;
}

#if defined(__SSE2__)
struct sse2_block {
    static constexpr size_t size = 16;
    // Copies the block at in to o; bit k of the result is set when byte k
    // is '<', a backslash or '&'.
    static unsigned copy_and_scan(const char* in, char* o)
    {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
            _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    }
};
#endif

#if defined(__x86_64__) || defined(__i386__)
#define KELVARIN_HAVE_AVX2_PATH 1
struct avx2_block {
    static constexpr size_t size = 32;
    __attribute__((target("avx2"))) static unsigned copy_and_scan(const char* in, char* o)
    {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
        __m256i hit = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')),
                            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
            _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
        return static_cast<unsigned>(_mm256_movemask_epi8(hit));
    }
};
#endif

// escape_padded over blocks of one kind. Every load and store is a whole
// block: the mask is cut at the value's end by a stop bit, and bytes stored
// past the output kept are overwritten by what comes next. Always inlined,
// so that each caller compiles it for its own instruction set.
template <class Block>
__attribute__((always_inline)) inline char* escape_blocks(char* o, const char* in, size_t n)
{
    size_t i = 0;
    while (i < n) {
        unsigned mask = Block::copy_and_scan(in + i, o);
        size_t left = n - i;
        if (left < Block::size)
            mask |= 1u << left;
        if (mask == 0) {
            i += Block::size;
            o += Block::size;
            continue;
        }
        unsigned run = static_cast<unsigned>(__builtin_ctz(mask));
        o += run;
        i += run;
        if (i >= n)
            break;
        i = escape_one(o, in, i, n);
    }
    return o;
}

#if defined(KELVARIN_HAVE_AVX2_PATH)
__attribute__((target("avx2"))) char* escape_padded_avx2(char* o, const char* in, size_t n)
{
    return escape_blocks<avx2_block>(o, in, n);
}
#endif

}  // namespace

size_t escape_part(char** dst, const char* in, size_t i, size_t stop, size_t n)
{
    char* o = *dst;
#if defined(__SSE2__)
    // Clean runs are copied sixteen bytes at a time; the store may run ahead
    // of the bytes kept, which the 5n room covers while sixteen are left.
    while (i < stop && stop - i >= 16) {
        unsigned mask = sse2_block::copy_and_scan(in + i, o);
        if (mask == 0) {
            i += 16;
            o += 16;
            continue;
        }
        unsigned run = static_cast<unsigned>(__builtin_ctz(mask));
        o += run;
        i = escape_one(o, in, i + run, n);
        if (i >= stop)
            break;
    }
#endif
    while (i < stop) {
        if (!needs_work(static_cast<unsigned char>(in[i])))
            *o++ = in[i++];
        else
            i = escape_one(o, in, i, n);
    }
    *dst = o;
    return i;
}

char* escape_padded(char* o, const char* in, size_t n)
{
#if defined(KELVARIN_HAVE_AVX2_PATH)
    if (cpu_has_avx2)
        return escape_padded_avx2(o, in, n);
#endif
#if defined(__SSE2__)
    return escape_blocks<sse2_block>(o, in, n);
#else
    return escape_text(o, in, n);
#endif
}

char* strup(const char* in)
{
    size_t n = std::strlen(in);
    if (n > (SIZE_MAX - 1) / 5)
        kv_out_of_memory();
    size_t need = 5 * n + 1;
    if (glob_busize < need) {
        std::free(glob_bu);
        glob_bu = nullptr;  // never left pointing at released memory
        glob_bu = static_cast<char*>(kv_malloc(need));
        glob_busize = need;
    }
    char* end = escape_text(glob_bu, in, n);
    *end = '\0';
    size_t len = static_cast<size_t>(end - glob_bu) + 1;
    char* copy = static_cast<char*>(kv_malloc(len));
    std::memcpy(copy, glob_bu, len);
    return copy;
}
