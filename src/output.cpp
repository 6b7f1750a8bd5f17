#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
// Static storage: the buffer exists before main and costs no allocation.
char out_buf[OUT_CAPACITY];
}

char* out_pos = out_buf;
char* out_end = out_buf + OUT_CAPACITY;
bool out_is_terminal = false;
ssize_t (*out_write_hook)(int, const void*, size_t) = ::write;

void out_init()
{
    int saved = errno;
    out_is_terminal = isatty(STDOUT_FILENO) == 1;
    errno = saved;
}

void out_flush()
{
    const char* p = out_buf;
    while (p < out_pos) {
        ssize_t n = out_write_hook(STDOUT_FILENO, p, static_cast<size_t>(out_pos - p));
        if (n > 0) {
            p += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        int err = n < 0 ? errno : EIO;  // a write of 0 bytes would loop forever
        out_pos = out_buf;  // what is left cannot be delivered
        std::fprintf(stderr, "error: cannot write standard output: %s\n", std::strerror(err));
        std::exit(2);
    }
    out_pos = out_buf;
}

void out_put(const char* p, size_t n)
{
    for (;;) {
        size_t room = static_cast<size_t>(out_end - out_pos);
        if (n <= room) {
            std::memcpy(out_pos, p, n);
            out_pos += n;
            return;
        }
        std::memcpy(out_pos, p, room);
        out_pos += room;
        p += room;
        n -= room;
        out_flush();
    }
}

void out_discard()
{
    out_pos = out_buf;
}
