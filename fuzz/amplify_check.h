// The expander's own cases, checked when the fuzz target starts: a fault in
// it would silently shrink what the fuzzer reaches.
#ifndef KELVARIN_FUZZ_AMPLIFY_CHECK_H
#define KELVARIN_FUZZ_AMPLIFY_CHECK_H

namespace amplify {

// Traps on the first case that expands wrongly.
void check_cases();

}  // namespace amplify

#endif
