// The dispatch point: which block width the long kernels use, decided once,
// and the string-body and escape kernels at each width.

#include "simd.h"

#include "kernel_dispatch.h"

namespace kelvarin::simd {

namespace {

bool processor_has_avx2()
{
#if defined(KELVARIN_SIMD_AVX2)
    __builtin_cpu_init();
    // Every processor with AVX2 so far has BMI1 and BMI2 too; the escaper
    // at this width is compiled for all three (escape_avx2), so all three
    // are required.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

int widest_width()
{
    if (processor_has_avx2())
        return WIDE32;
#if defined(KELVARIN_SIMD_16)
    return WIDE16;
#else
    return SCALAR;
#endif
}

template <class V>
const char* body_stop_at(const char* p, char quote, bool after_backslash)
{
    return body_stop_with<V>(p, quote, after_backslash);
}

template <class V>
escape_result escape_at(char* o, const char* in, size_t i, size_t stop, size_t n)
{
    return escape_with<V>(o, in, i, stop, n);
}

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 const char* body_stop_avx2(const char* p, char quote, bool after_backslash)
{
    return body_stop_with<vec32>(p, quote, after_backslash);
}

// With BMI1 and BMI2 too: counts of trailing zeros (BMI1), shifts by a
// variable count and masks of the low bits (BMI2) take one instruction each.
__attribute__((target("avx2,bmi,bmi2"))) escape_result escape_avx2(char* o, const char* in, size_t i, size_t stop,
                                                                   size_t n)
{
    return escape_with<vec32>(o, in, i, stop, n);
}
#endif

constexpr per_width<const char* (*)(const char*, char, bool)> body_stops = {{
    body_stop_at<vec8>,
    body_stop_at<baseline>,
#if defined(KELVARIN_SIMD_AVX2)
    body_stop_avx2,
#else
    body_stop_at<baseline>,
#endif
}};
constexpr per_width<escape_result (*)(char*, const char*, size_t, size_t, size_t)> escapes = {{
    escape_at<vec8>,
    escape_at<baseline>,
#if defined(KELVARIN_SIMD_AVX2)
    escape_avx2,
#else
    escape_at<baseline>,
#endif
}};

}  // namespace

int width = widest_width();

kernels_in_use kernels_at(int w)
{
    return {body_stops.at[w], escapes.at[w]};
}

kernels_in_use in_use = kernels_at(width);

bool width_available(int w)
{
    return w >= SCALAR && w <= widest_width();
}

const char* body_stop(padded p, char quote, bool after_backslash)
{
    return in_use.body_stop(p.p, quote, after_backslash);
}

escape_result escape(padded_out o, padded in, size_t i, size_t stop, size_t n)
{
    return in_use.escape(o.p, in.p, i, stop, n);
}

}  // namespace kelvarin::simd
