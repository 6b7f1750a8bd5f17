// What the tests, the fuzz targets and the micro-benchmarks do to the
// converter that the program itself never does: run every kernel at a
// chosen width, and start the default scanner afresh. Built into them only
// (the library kelvarin_test_seams), never into the programs.
#ifndef KELVARIN_TEST_SEAMS_H
#define KELVARIN_TEST_SEAMS_H

namespace kelvarin::simd {

// Runs every dispatched kernel at width w from now on. False, with nothing
// changed, when the processor lacks w (beyond simd::widest_width()).
bool use_width(int w);

}  // namespace kelvarin::simd

namespace kelvarin {

// The default scanner as at process start, its storage given back.
void reset_default_scanner();

}  // namespace kelvarin

#endif
