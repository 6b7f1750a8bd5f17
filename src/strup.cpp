#include "strup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

char* glob_bu = nullptr;
size_t glob_busize = 0;

namespace {

// Bytes that need a look: the three that start rules 1 to 4.
inline bool needs_work(unsigned char c)
{
    return c == '<' || c == '\\' || c == '&';
}

// Rule 3: do the bytes from in[j] on spell one of the five entity names,
// with its semicolon, before n?
inline bool entity_name_at(const char* in, size_t j, size_t n)
{
    static const struct {
        const char* name;
        size_t len;
    } names[] = {{"amp;", 4}, {"apos;", 5}, {"lt;", 3}, {"gt;", 3}, {"quot;", 5}};
    for (const auto& e : names)
        if (n - j >= e.len && std::memcmp(in + j, e.name, e.len) == 0)
            return true;
    return false;
}

}  // namespace

size_t escape_part(char** dst, const char* in, size_t i, size_t stop, size_t n)
{
    char* o = *dst;
    while (i < stop) {
#if defined(__SSE2__)
        // Clean runs are copied sixteen bytes at a time: the store may run
        // ahead of the bytes kept, but the caller's 5n room covers it while
        // sixteen or more bytes are left.
        const __m128i lt = _mm_set1_epi8('<');
        const __m128i bs = _mm_set1_epi8('\\');
        const __m128i amp = _mm_set1_epi8('&');
        while (stop - i >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, bs)),
                                       _mm_cmpeq_epi8(v, amp));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
            if (mask == 0) {
                i += 16;
                o += 16;
                continue;
            }
            unsigned run = static_cast<unsigned>(__builtin_ctz(mask));
            i += run;
            o += run;
            break;
        }
        if (i >= stop)
            break;
#endif
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (!needs_work(c)) {
            *o++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == '<') {
            std::memcpy(o, " ## ", 4);
            o += 4;
            i = n - i >= 6 ? i + 6 : n;
        } else if (c == '\\' && i + 1 < n && in[i + 1] == '\'') {
            std::memcpy(o, "&apos;", 6);
            o += 6;
            i += 2;
        } else if (entity_name_at(in, i + 1, n)) {
            *o++ = static_cast<char>(c);
            ++i;
        } else {
            std::memcpy(o, "&amp;", 5);
            o += 5;
            ++i;
        }
    }
    *dst = o;
    return i;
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
