#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "messages.h"
#include "pipe_size.h"
#include "write_loop.h"

namespace {
// Static storage: the buffer exists before main and costs no allocation;
// its pages take memory only as the output first reaches them.
char out_buf[OUT_CAPACITY];
}

char* out_pos = out_buf;
char* out_end = out_buf + OUT_CAPACITY_OTHER;
size_t out_capacity = OUT_CAPACITY_OTHER;
bool out_is_terminal = false;
ssize_t (*out_write_hook)(int, const void*, size_t) = ::write;

void out_init()
{
    int saved = errno;
    out_is_terminal = isatty(STDOUT_FILENO) == 1;
    struct stat st;
    bool pipe = false, file = false;
    if (fstat(STDOUT_FILENO, &st) == 0) {
        pipe = S_ISFIFO(st.st_mode);
        file = S_ISREG(st.st_mode);
    }
    out_capacity = pipe || file ? OUT_CAPACITY : OUT_CAPACITY_OTHER;
    out_end = out_buf + out_capacity;
    // A pipe as large as the buffer takes each block in one write.
    if (pipe)
        widen_pipe(STDOUT_FILENO, OUT_CAPACITY);
    errno = saved;
}

namespace {
[[noreturn]] void write_failed(int err)
{
    out_pos = out_buf;  // what is left cannot be delivered
    char message[256];
    std::snprintf(message, sizeof message, msg::CANNOT_WRITE, std::strerror(err));
    fatal_exit(message);
}
}  // namespace

void out_flush()
{
    if (int err = write_fully(out_write_hook, STDOUT_FILENO, out_buf, static_cast<size_t>(out_pos - out_buf)))
        write_failed(err);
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

void fatal_exit(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    out_flush();
    std::exit(2);
}

void out_discard()
{
    out_pos = out_buf;
}
