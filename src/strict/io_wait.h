// A read or write that finds a non-blocking descriptor not ready yet is a
// pause, not a failure: wait until the descriptor is ready and try again.
#ifndef KELVARIN_STRICT_IO_WAIT_H
#define KELVARIN_STRICT_IO_WAIT_H

#include <cerrno>
#include <poll.h>

namespace strict {

inline bool would_block(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// True when it is worth trying again; false, with errno set, when waiting
// itself failed.
inline bool wait_ready(int fd, short events)
{
    pollfd p{fd, events, 0};
    int r;
    while ((r = poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    return r > 0;
}

}  // namespace strict

#endif
