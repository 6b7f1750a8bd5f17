// The one way a run ends in failure: the element in progress is dropped,
// the complete ones are written, one message goes to standard error, and
// the program exits with the given status.
#ifndef KELVARIN_STRICT_FAILURE_H
#define KELVARIN_STRICT_FAILURE_H

namespace kelvarin::strict {

[[noreturn]] void fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kelvarin::strict

#endif
