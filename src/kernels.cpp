// The dispatch of the kernels that simd.h and xml_escape.h define and the
// program runs at the width in use: the string-body stop and the escaper.
// (The row matcher and kelvarin-strict's line count make theirs next to
// their own code.)

#include "kernel_dispatch.h"
#include "simd.h"
#include "xml_escape.h"

namespace kelvarin::simd {

template class dispatch<body_stop>;
template class dispatch<escape>;

}  // namespace kelvarin::simd
