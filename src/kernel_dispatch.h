// The state behind simd::width that the width's two long kernels are
// called through: the string-body stop and the escaper at the width in
// use, looked up once per choice of width rather than at every call (they
// are called for every value). simd.cpp sets it once, at start, for the
// widest width the processor has; tests that run the kernels at another
// width set width and in_use together (tests/support/seams.cpp).
#ifndef KELVARIN_KERNEL_DISPATCH_H
#define KELVARIN_KERNEL_DISPATCH_H

#include <cstddef>

#include "simd.h"

namespace kelvarin::simd {

struct kernels_in_use {
    const char* (*body_stop)(const char*, char, bool);
    escape_result (*escape)(char*, const char*, size_t, size_t, size_t);
};

extern kernels_in_use in_use;

// The kernels at width w, which must be available (width_available).
kernels_in_use kernels_at(int w);

}  // namespace kelvarin::simd

#endif
