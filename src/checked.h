// Checks of internal invariants, compiled into checked builds only: the
// sanitizer build and debug builds define KELVARIN_CHECKED (CMakeLists.txt).
// A failed check is a bug in kelvarin, never a property of the input: it
// names the invariant on standard error and aborts, so that the sanitizer
// or the debugger shows where.
#ifndef KELVARIN_CHECKED_H
#define KELVARIN_CHECKED_H

#if defined(KELVARIN_CHECKED)
#include <cstdio>
#include <cstdlib>
#define KELVARIN_CHECK(cond, what)                                               \
    do {                                                                         \
        if (!(cond)) {                                                           \
            std::fprintf(stderr, "kelvarin: internal check failed: %s\n", what); \
            std::abort();                                                        \
        }                                                                        \
    } while (0)
#else
#define KELVARIN_CHECK(cond, what) ((void)0)
#endif

#endif
