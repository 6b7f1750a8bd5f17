#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "../write_loop.h"
#include "messages.h"

namespace kelvarin::strict {

ssize_t (*out_write_hook)(int fd, const void* buf, size_t n) = ::write;

namespace {

char stdout_buffer[OUT_CAPACITY];

// Each thread that writes the document has a buffer of its own: a thread
// that reads a stretch of the dump (dump_segments.h) hands its buffers to
// its drain, and only one thread writes to standard output. The positions
// are offsets, so that they start at 0 without code run per thread.
thread_local char* buf = stdout_buffer;
thread_local size_t pos_at = 0;
thread_local size_t mark_at = 0;  // start of the element in progress, or pos_at between elements
thread_local out_drain* drain = nullptr;

[[noreturn]] void write_failed(int err)
{
    std::fprintf(stderr, msg::CANNOT_WRITE, std::strerror(err));
    std::exit(2);
}

// Writes out the first n bytes of the buffer, and moves the `kept` bytes
// after them to its start.
void write_out(size_t n, size_t kept)
{
    if (drain) {
        char* full = buf;
        buf = drain->spare();
        std::memcpy(buf, full + n, kept);
        drain->take(full, n);
        return;
    }
    if (int err = write_fully(out_write_hook, STDOUT_FILENO, buf, n))
        write_failed(err);
    std::memmove(buf, buf + n, kept);
}

}  // namespace

void out_drain_to(out_drain* d)
{
    if (drain)
        drain->take(buf, 0);
    drain = d;
    buf = d ? d->spare() : stdout_buffer;
    pos_at = mark_at = 0;
}

void out_flush_complete()
{
    if (mark_at == 0)
        return;
    size_t partial = pos_at - mark_at;
    write_out(mark_at, partial);
    mark_at = 0;
    pos_at = partial;
}

void out_put(const char* p, size_t n)
{
    for (;;) {
        size_t room = OUT_CAPACITY - pos_at;
        if (n <= room) {
            std::memcpy(buf + pos_at, p, n);
            pos_at += n;
            return;
        }
        if (mark_at != 0) {
            out_flush_complete();
            continue;
        }
        // One element larger than the whole buffer: it has to go out in
        // pieces.
        std::memcpy(buf + pos_at, p, room);
        p += room;
        n -= room;
        write_out(OUT_CAPACITY, 0);
        pos_at = 0;
    }
}
char* out_room(size_t n)
{
    if (OUT_CAPACITY - pos_at < n)
        out_flush_complete();
    return OUT_CAPACITY - pos_at >= n ? buf + pos_at : nullptr;
}

void out_advance(char* end_of_written)
{
    pos_at = static_cast<size_t>(end_of_written - buf);
}

void out_element_begin()
{
    mark_at = pos_at;
}

void out_element_end()
{
    mark_at = pos_at;
}

void out_finish()
{
    write_out(pos_at, 0);
    pos_at = mark_at = 0;
}

void out_discard()
{
    pos_at = mark_at = 0;
}

void out_abandon()
{
    pos_at = mark_at;
    out_finish();
}

}  // namespace kelvarin::strict
