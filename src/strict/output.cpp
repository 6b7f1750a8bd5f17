#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "../write_loop.h"
#include "messages.h"

namespace strict {

ssize_t (*out_write_hook)(int fd, const void* buf, size_t n) = ::write;

namespace {

char buf[OUT_CAPACITY];
char* pos = buf;
char* mark = buf;  // start of the element in progress, or pos between elements

[[noreturn]] void write_failed(int err)
{
    std::fprintf(stderr, msg::CANNOT_WRITE, std::strerror(err));
    std::exit(2);
}

void write_all(const char* p, const char* end)
{
    if (int err = write_fully(out_write_hook, STDOUT_FILENO, p, static_cast<size_t>(end - p)))
        write_failed(err);
}

}  // namespace

void out_flush_complete()
{
    if (mark == buf)
        return;
    write_all(buf, mark);
    size_t partial = static_cast<size_t>(pos - mark);
    std::memmove(buf, mark, partial);
    mark = buf;
    pos = buf + partial;
}

void out_put(const char* p, size_t n)
{
    for (;;) {
        size_t room = static_cast<size_t>(buf + OUT_CAPACITY - pos);
        if (n <= room) {
            std::memcpy(pos, p, n);
            pos += n;
            return;
        }
        if (mark != buf) {
            out_flush_complete();
            continue;
        }
        // One element larger than the whole buffer: it has to go out in
        // pieces.
        std::memcpy(pos, p, room);
        p += room;
        n -= room;
        write_all(buf, buf + OUT_CAPACITY);
        pos = buf;
    }
}

char* out_room(size_t n)
{
    if (static_cast<size_t>(buf + OUT_CAPACITY - pos) < n)
        out_flush_complete();
    return static_cast<size_t>(buf + OUT_CAPACITY - pos) >= n ? pos : nullptr;
}

void out_advance(char* end_of_written)
{
    pos = end_of_written;
}

void out_element_begin()
{
    mark = pos;
}

void out_element_end()
{
    mark = pos;
}

void out_finish()
{
    write_all(buf, pos);
    pos = mark = buf;
}

void out_abandon()
{
    pos = mark;
    out_finish();
}

}  // namespace strict
