// How simd::dispatch<K> is made: the one list of widths, each with its
// block type and the instruction set its kernels are compiled for, and the
// first call that looks the width up. Included only by the source file
// that instantiates a kernel's dispatch (`template class
// simd::dispatch<K>;`), next to the kernel's own code.
//
// A width: a block type in simd.h, a value in kernel_width, a line in the
// table below, and when the processor has it in widest_width (simd.cpp).
#ifndef KELVARIN_KERNEL_DISPATCH_H
#define KELVARIN_KERNEL_DISPATCH_H

#include <atomic>

#include "simd.h"

namespace kelvarin::simd {

// K at block type V, compiled for the instruction set of the build ...
template <class K, class V, class R, class... A>
R kernel_at(A... a)
{
    return K::template run<V>(a...);
}

#if defined(KELVARIN_SIMD_AVX2)
// ... or at vec32, for AVX2 with BMI1 and BMI2 (counts of trailing zeros,
// shifts by a variable count and masks of the low bits take one
// instruction each); widest_width gives WIDE32 only where all three are.
template <class K, class R, class... A>
__attribute__((target("avx2,bmi,bmi2"))) R kernel_at_wide32(A... a)
{
    return K::template run<vec32>(a...);
}
#endif

// K at each width. Where a width does not exist in this build its slot
// holds the narrower one, so that the table is always complete (such a
// width is never chosen: widest_width is below it).
template <class K, class R, class... A>
const typename dispatch<K, R (*)(A...)>::fn dispatch<K, R (*)(A...)>::table[WIDTHS] = {
    kernel_at<K, vec8, R, A...>,
    kernel_at<K, baseline, R, A...>,
#if defined(KELVARIN_SIMD_AVX2)
    kernel_at_wide32<K, R, A...>,
#else
    kernel_at<K, baseline, R, A...>,
#endif
};

// Constant: no code runs at start, so the first call decides, whatever
// the order in which static objects are made.
template <class K, class R, class... A>
std::atomic<typename dispatch<K, R (*)(A...)>::fn> dispatch<K, R (*)(A...)>::current{&dispatch::deciding};

template <class K, class R, class... A>
std::atomic<bool> dispatch<K, R (*)(A...)>::remembered{false};

// The first call, in any thread: every thread that gets here puts the same
// kernel in place, and the first tells the choice that it has done so.
template <class K, class R, class... A>
R dispatch<K, R (*)(A...)>::deciding(A... a)
{
    fn chosen = table[width()];
    current.store(chosen, std::memory_order_relaxed);
    if (!remembered.exchange(true))
        kernel_choice::remember(&forget);
    return chosen(a...);
}

template <class K, class R, class... A>
void dispatch<K, R (*)(A...)>::forget()
{
    current.store(&deciding, std::memory_order_relaxed);
}

}  // namespace kelvarin::simd

#endif
