#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "../wait_ready.h"
#include "failure.h"
#include "line_count.h"
#include "messages.h"
#include "output.h"

namespace kelvarin::strict {

ssize_t (*in_read_hook)(int fd, void* buf, size_t n) = ::read;

namespace {
char buf[IN_CAPACITY + IN_PAD];
}

input_source::input_source() : pos(buf), end(buf), buf_(buf), counted_to_(buf)
{
}

input_source::input_source(input_feed& feed, uint64_t offset, uint64_t lines_before, char* buffer)
    : pos(buffer), end(buffer), buf_(buffer), feed_(&feed), dropped_(offset), lines_dropped_(lines_before),
      counted_to_(buffer), lines_counted_(lines_before)
{
    buf_[0] = '\0';
}

uint64_t input_source::line_at(const char* p) const
{
    // Asked in input order, the count goes on from the last answer.
    if (p < counted_to_) {
        counted_to_ = buf_;
        lines_counted_ = lines_dropped_;
    }
    lines_counted_ += count_line_feeds(counted_to_, p);
    counted_to_ = p;
    return lines_counted_ + 1;
}

uint64_t input_source::column_at(const char* p) const
{
    // Lines of a dump may be a mebibyte long: the search is libc's.
    if (const void* lf = memrchr(buf_, '\n', static_cast<size_t>(p - buf_)))
        return static_cast<uint64_t>(p - static_cast<const char*>(lf));
    return column_dropped_ + static_cast<uint64_t>(p - buf_) + 1;
}

bool input_source::fill(size_t n)
{
    if (pos != buf_) {
        column_dropped_ = column_at(pos) - 1;
        lines_dropped_ += count_line_feeds(buf_, pos);
        counted_to_ = buf_;
        lines_counted_ = lines_dropped_;
        size_t kept = avail();
        dropped_ += static_cast<uint64_t>(pos - buf_);
        std::memmove(buf_, pos, kept);
        ++moves_;
        pos = buf_;
        end = buf_ + kept;
    }
    while (avail() < n && !eof) {
        // The read may wait for a slow producer: what is complete goes out
        // first.
        out_flush_complete();
        char* room = buf_ + avail();
        if (feed_) {
            size_t got = feed_->fetch(room, IN_CAPACITY - avail());
            end += got;
            eof = got == 0;
            continue;
        }
        ssize_t r = in_read_hook(STDIN_FILENO, room, IN_CAPACITY - avail());
        if (r > 0) {
            end += r;
        } else if (r == 0) {
            eof = true;
        } else if (errno == EINTR) {
            continue;
        } else if (would_block(errno)) {
            if (!wait_ready(STDIN_FILENO, POLLIN))
                fail(2, msg::CANNOT_READ, std::strerror(errno));
        } else {
            fail(2, msg::CANNOT_READ, std::strerror(errno));
        }
    }
    // An end marker: a scan for a class of bytes that a 0 byte is not in
    // (digits, say) stops there without a test of the end.
    buf_[end - buf_] = '\0';
    return avail() >= n;
}

}  // namespace kelvarin::strict
