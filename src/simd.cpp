// The processor dispatch: which block width the dispatched kernels use,
// decided on first use.

#include "simd.h"

#include <cstdio>
#include <cstdlib>

namespace kelvarin::simd {

namespace {

bool processor_has_avx2()
{
#if defined(KELVARIN_SIMD_AVX2)
    __builtin_cpu_init();
    // Every processor with AVX2 so far has BMI1 and BMI2 too; the kernels at
    // this width are compiled for all three (kernel_dispatch.h), so all
    // three are required.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

kernel_width probe_widest()
{
    if (processor_has_avx2())
        return WIDE32;
#if defined(KELVARIN_SIMD_16)
    return WIDE16;
#else
    return SCALAR;
#endif
}

// The kernels that took the width, each with the function that sends it
// back to its first call: at most one entry per dispatched kernel.
constexpr size_t MAX_KERNELS = 16;
std::atomic<void (*)()> forgets[MAX_KERNELS];
std::atomic<size_t> forget_count{0};

}  // namespace

std::atomic<int> kernel_choice::chosen{kernel_choice::UNDECIDED};

kernel_width widest_width()
{
    // Probed once; threads that probe together store the same. (No guarded
    // static: that would take the C++ runtime library into the program.)
    static std::atomic<int> widest{-1};
    int w = widest.load(std::memory_order_relaxed);
    if (w < 0) {
        w = probe_widest();
        widest.store(w, std::memory_order_relaxed);
    }
    return static_cast<kernel_width>(w);
}

kernel_width width()
{
    int w = kernel_choice::chosen.load(std::memory_order_relaxed);
    if (w == kernel_choice::UNDECIDED) {
        // Threads that get here together decide the same; a width a test
        // chose in the meantime stays.
        w = widest_width();
        int undecided = kernel_choice::UNDECIDED;
        if (!kernel_choice::chosen.compare_exchange_strong(undecided, w))
            w = undecided;
    }
    return static_cast<kernel_width>(w);
}

void kernel_choice::remember(void (*forget)())
{
    size_t k = forget_count.fetch_add(1);
    if (k >= MAX_KERNELS) {
        // Only a build with more dispatched kernels than MAX_KERNELS gets
        // here, at its first run: raise the bound.
        std::fputs("kelvarin: internal error: more dispatched kernels than simd.cpp has room for\n", stderr);
        std::abort();
    }
    forgets[k].store(forget);
}

void kernel_choice::forget_all()
{
    size_t n = forget_count.load();
    for (size_t k = 0; k < n && k < MAX_KERNELS; ++k)
        if (void (*forget)() = forgets[k].load())
            forget();
}

}  // namespace kelvarin::simd
