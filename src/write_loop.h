// The checked write loop, shared by kelvarin's output and kelvarin-strict's:
// a block goes out whole, however the descriptor takes it.
#ifndef KELVARIN_WRITE_LOOP_H
#define KELVARIN_WRITE_LOOP_H

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

#include "wait_ready.h"

namespace kelvarin {

// Writes all of [p, p + n) to fd with write_fn (write(2)'s contract): goes
// on after partial writes and EINTR, and waits while a non-blocking
// descriptor is full. Returns 0 when every byte went out, else the errno of
// the failure (EIO for a write of 0 bytes, which would loop forever).
template <class Write>
int write_fully(Write write_fn, int fd, const char* p, size_t n)
{
    const char* end = p + n;
    while (p < end) {
        ssize_t k = write_fn(fd, p, static_cast<size_t>(end - p));
        if (k > 0) {
            p += k;
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && would_block(errno)) {
            if (!wait_ready(fd, POLLOUT))
                return errno;
            continue;
        }
        return k < 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace kelvarin

#endif
