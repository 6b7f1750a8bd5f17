#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "messages.h"
#include "pipe_size.h"
#include "write_loop.h"

namespace kelvarin {

namespace {
// Static storage: the buffer exists before main and costs no allocation;
// its pages take memory only as the output first reaches them.
char out_buf[OUT_CAPACITY];
}  // namespace

output_buffer standard_output = {out_buf, out_buf, out_buf + OUT_CAPACITY_OTHER, OUT_CAPACITY_OTHER, false};
ssize_t (*out_write_hook)(int, const void*, size_t) = ::write;

void out_init()
{
    int saved = errno;
    bool terminal = isatty(STDOUT_FILENO) == 1;
    struct stat st;
    bool pipe = false, file = false;
    if (fstat(STDOUT_FILENO, &st) == 0) {
        pipe = S_ISFIFO(st.st_mode);
        file = S_ISREG(st.st_mode);
    }
    standard_output.set_up(pipe || file ? OUT_CAPACITY : OUT_CAPACITY_OTHER, terminal);
    // A pipe as large as the buffer takes each block in one write.
    if (pipe)
        widen_pipe(STDOUT_FILENO, OUT_CAPACITY);
    errno = saved;
}

namespace {
[[noreturn]] void write_failed(int err)
{
    standard_output.discard();  // what is left cannot be delivered
    char message[256];
    std::snprintf(message, sizeof message, msg::CANNOT_WRITE, std::strerror(err));
    fatal_exit(message);
}
}  // namespace

void out_flush()
{
    output_buffer& out = standard_output;
    if (int err = write_fully(out_write_hook, STDOUT_FILENO, out.start, static_cast<size_t>(out.pos - out.start)))
        write_failed(err);
    out.pos = out.start;
}

void out_put(const char* p, size_t n)
{
    output_buffer& out = standard_output;
    for (;;) {
        size_t room = static_cast<size_t>(out.end - out.pos);
        if (n <= room) {
            std::memcpy(out.pos, p, n);
            out.pos += n;
            return;
        }
        std::memcpy(out.pos, p, room);
        out.pos += room;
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

}  // namespace kelvarin
