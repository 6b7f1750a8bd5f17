// Non-blocking descriptors, which a parent process can leave standard input
// or output as: a read with nothing there yet, or a write with no room yet,
// is a pause, not a failure. Shared by the input layer and the output.
#ifndef KELVARIN_WAIT_READY_H
#define KELVARIN_WAIT_READY_H

#include <cerrno>
#include <poll.h>

namespace kelvarin {

// Whether a failed read or write only found the descriptor not ready.
inline bool would_block(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// Waits until fd is ready for `events` (POLLIN or POLLOUT). True when it is
// worth trying again; false, with errno set, when waiting failed.
inline bool wait_ready(int fd, short events)
{
    if (fd < 0)
        return true;  // a stream without a descriptor: nothing to wait on, try again
    pollfd p{fd, events, 0};
    int r;
    while ((r = poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    return r > 0;
}

}  // namespace kelvarin

#endif
