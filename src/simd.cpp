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

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 const char* body_stop_avx2(const char* p, char quote, bool after_backslash)
{
    return body_stop_with<vec32>(p, quote, after_backslash);
}
#endif

}  // namespace

bool has_avx2()
{
    static const bool answer = detect_avx2();
    return answer;
}

namespace {
// The kernels for this processor, chosen once from has_avx2().
struct kernel_table {
    const char* (*body_stop)(const char*, char, bool);
};

kernel_table choose()
{
#if defined(KELVARIN_SIMD_AVX2)
    if (has_avx2())
        return {body_stop_avx2};
#endif
    return {body_stop_baseline};
}

const kernel_table kernels = choose();
}  // namespace

const char* body_stop(padded p, char quote, bool after_backslash)
{
    return kernels.body_stop(p.p, quote, after_backslash);
}

}  // namespace simd
