// The dump read by several threads at once. One thread reads standard
// input ahead into a ring of bytes, and marks where a stretch of the dump
// may start: a line that starts with INSERT or REPLACE, about every
// `stretch` bytes. Each stretch is read by a thread of its own, as if a
// statement started there in the context last seen, and one thread writes
// the stretches' nodes in order.
//
// A guess is only taken once it is proven: the reader of the stretch before
// stops at the next one's start only when a statement may start there, in
// the context that stretch assumed. Otherwise it reads on over that stretch
// itself and the guess is dropped. So the document, the counts and the
// message of a failed run are those of one reader, byte for byte.
#ifndef KELVARIN_STRICT_DUMP_SEGMENTS_H
#define KELVARIN_STRICT_DUMP_SEGMENTS_H

#include <cstddef>

#include "dump.h"
#include "input.h"
#include "options.h"

namespace kelvarin::strict {

struct stretch_sizes {
    size_t stretch = size_t{1024} * 1024;      // the least bytes between two guessed starts
    size_t ring = size_t{8} * 1024 * 1024;     // the bytes read ahead at most
    size_t waiting = size_t{4} * 1024 * 1024;  // output a stretch holds before its turn at most
};

// How many threads read the dump: one (convert_dump does it all) when
// -v asks for notes in dump order as they come, when the process may run
// on one processor only, or when a test has replaced the read.
unsigned dump_threads(const run_options& options);

// As convert_dump, with `threads` readers. `in` holds what has been read of
// standard input so far; the rest is read by another thread.
int convert_dump_in_stretches(input_source& in, const run_options& options, dump_counts& counts, unsigned threads,
                              const stretch_sizes& sizes = stretch_sizes());

}  // namespace kelvarin::strict

#endif
