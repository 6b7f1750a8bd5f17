// The dispatch point: which block width the long kernels use, decided once.

#include "simd.h"

namespace simd {

namespace {

bool detect_avx2()
{
#if defined(KELVARIN_SIMD_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const char* body_stop_baseline(const char* p, char quote, bool after_backslash)
{
    return body_stop_with<baseline>(p, quote, after_backslash);
}

escape_result escape_baseline(char* o, const char* in, size_t i, size_t stop, size_t n)
{
    return escape_with<baseline>(o, in, i, stop, n);
}

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 const char* body_stop_avx2(const char* p, char quote, bool after_backslash)
{
    return body_stop_with<vec32>(p, quote, after_backslash);
}

// With BMI2 too (every processor with AVX2 so far has it): shifts by a
// variable count and masks of the low bits take one instruction each.
__attribute__((target("avx2,bmi,bmi2"))) escape_result escape_avx2(char* o, const char* in, size_t i, size_t stop,
                                                                   size_t n)
{
    return escape_with<vec32>(o, in, i, stop, n);
}
#endif

}  // namespace

namespace {
// -1 until the first call asks the processor. A plain variable, not a
// guarded local static: the program has one thread, and the guard would pull
// in the C++ runtime library for nothing.
int avx2_answer = -1;
}  // namespace

bool has_avx2()
{
    if (avx2_answer < 0)
        avx2_answer = detect_avx2();
    return avx2_answer != 0;
}

namespace {
// The kernels for this processor, chosen once from has_avx2().
struct kernel_table {
    const char* (*body_stop)(const char*, char, bool);
    escape_result (*escape)(char*, const char*, size_t, size_t, size_t);
};

kernel_table choose()
{
#if defined(KELVARIN_SIMD_AVX2)
    if (has_avx2() && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        return {body_stop_avx2, escape_avx2};
    if (has_avx2())
        return {body_stop_avx2, escape_baseline};
#endif
    return {body_stop_baseline, escape_baseline};
}

const kernel_table kernels = choose();
}  // namespace

const char* body_stop(padded p, char quote, bool after_backslash)
{
    return kernels.body_stop(p.p, quote, after_backslash);
}

escape_result escape(padded_out o, padded in, size_t i, size_t stop, size_t n)
{
    return kernels.escape(o.p, in.p, i, stop, n);
}

}  // namespace simd
