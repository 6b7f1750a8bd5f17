// Larger pipes, where the system allows them: a pipe of the default size
// (64 KiB on Linux) wakes the process on the other end every few blocks.
#ifndef KELVARIN_PIPE_SIZE_H
#define KELVARIN_PIPE_SIZE_H

#include <cstddef>
#include <fcntl.h>

namespace kelvarin {

// Asks for a pipe of `bytes` on fd, which is a pipe. Advice only: where the
// system refuses (or has no such request), the pipe keeps its size and
// only the number of wake-ups differs. errno is left as it was.
inline void widen_pipe([[maybe_unused]] int fd, [[maybe_unused]] size_t bytes)
{
#if defined(F_SETPIPE_SZ)
    int saved = errno;
    (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
    errno = saved;
#endif
}

}  // namespace kelvarin

#endif
