// Standard output of kelvarin-strict: one large buffer written out in big
// blocks, and the bookkeeping that keeps a node element together: the
// bytes of the element in progress are written only with the element
// complete, unless one element alone is larger than the buffer. Every
// failed write is reported (message, status 2).
#ifndef KELVARIN_STRICT_OUTPUT_H
#define KELVARIN_STRICT_OUTPUT_H

#include <cstddef>
#include <cstring>
#include <sys/types.h>

namespace kelvarin::strict {

constexpr size_t OUT_CAPACITY = size_t{1024} * 1024;

// The write used for standard output, write(2) by default; in-process tests
// and the fuzz target replace it to capture the document.
extern ssize_t (*out_write_hook)(int fd, const void* buf, size_t n);

// Where a thread's output goes instead of standard output: a thread that
// reads one stretch of the dump hands its buffers, when full, to the thread
// that writes them in order (dump_segments.h).
struct out_drain {
    // An empty buffer of OUT_CAPACITY bytes to go on in.
    virtual char* spare() = 0;
    // Takes `buffer` with n bytes of output at its start (n may be 0); the
    // buffer is the drain's from now on.
    virtual void take(char* buffer, size_t n) = 0;

protected:
    ~out_drain() = default;
};

// Sends the calling thread's output to d from now on, in buffers that d
// gives; nullptr: to standard output again, which gives d back its last
// buffer, whose bytes the caller has finished or discarded.
void out_drain_to(out_drain* d);

// Appends n bytes; writes out what is complete when the buffer is full.
void out_put(const char* p, size_t n);

template <size_t N>
inline void out_lit(const char (&s)[N])
{
    out_put(s, N - 1);
}

// Room for n bytes at the end of the buffer, complete elements written out
// first when that makes room; nullptr when there is not that much beside
// the element in progress. The caller writes there and ends with
// out_advance.
char* out_room(size_t n);
void out_advance(char* end_of_written);

// Marks the start and the end of a node element (or of the head or tail).
void out_element_begin();
void out_element_end();

// Writes out every complete element; the one in progress stays buffered.
// Called before each read that may wait, so that a slow producer's nodes
// still come through at once.
void out_flush_complete();

// Writes out everything: the end of a successful run.
void out_finish();

// Forgets everything buffered, written or not: the output of a thread
// whose work is dropped.
void out_discard();

// The end of a failed run: the element in progress is dropped (as far as it
// is still buffered), the complete ones are written.
void out_abandon();

}  // namespace kelvarin::strict

#endif
