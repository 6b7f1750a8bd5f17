#include "strup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "allocation.h"
#include "xml_escape.h"

namespace simd = kelvarin::simd;

char* glob_bu = nullptr;
size_t glob_busize = 0;

char* strup(const char* in)
{
    using simd::PAD;
    size_t n = std::strlen(in);
    if (n > (SIZE_MAX - 1) / simd::ESCAPE_GROWTH)
        kelvarin::kv_out_of_memory();
    size_t need = simd::ESCAPE_GROWTH * n + 1;
    if (glob_busize < need) {
        std::free(glob_bu);
        glob_bu = nullptr;  // never left pointing at released memory
        glob_bu = static_cast<char*>(kelvarin::kv_malloc(need));
        glob_busize = need;
    }

    // The kernel reads and writes whole blocks past its stop. Up to PAD
    // bytes before the terminator it works in place: its reads stay within
    // the string, and its writes, at most 5 * (n - PAD) + PAD, within the
    // scratch buffer. The rest goes through padded copies on the stack.
    char* o = glob_bu;
    size_t i = 0;
    if (n > PAD) {
        simd::escape_result r = simd::dispatch<simd::escape>::run(simd::padded_out{o}, simd::padded{in}, 0, n - PAD, n);
        o = r.o;
        i = r.i;
    }
    size_t rest = n - i;  // at most PAD
    char tail_in[2 * PAD] = {};
    char tail_out[simd::ESCAPE_GROWTH * PAD + PAD];
    std::memcpy(tail_in, in + i, rest);
    simd::escape_result r =
        simd::dispatch<simd::escape>::run(simd::padded_out{tail_out}, simd::padded{tail_in}, 0, rest, rest);
    size_t tail_len = static_cast<size_t>(r.o - tail_out);
    std::memcpy(o, tail_out, tail_len);
    o += tail_len;
    *o = '\0';

    size_t len = static_cast<size_t>(o - glob_bu) + 1;
    char* copy = static_cast<char*>(kelvarin::kv_malloc(len));
    std::memcpy(copy, glob_bu, len);
    return copy;
}
