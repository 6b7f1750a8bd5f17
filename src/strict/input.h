// Standard input of kelvarin-strict: one fixed buffer filled by large
// read(2) calls. Only the bytes not yet consumed are kept when it is
// refilled, so memory stays constant whatever the input; a value longer
// than the buffer is consumed piece by piece by its reader.
#ifndef KELVARIN_STRICT_INPUT_H
#define KELVARIN_STRICT_INPUT_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace kelvarin::strict {

constexpr size_t IN_CAPACITY = size_t{1024} * 1024;

// Readable bytes after the end of the data, so that a scan may load whole
// blocks near it: the first is a 0 byte, the others hold anything.
constexpr size_t IN_PAD = 64;

// The read used for standard input, read(2) by default; in-process tests
// and the fuzz target replace it to feed the input from memory.
extern ssize_t (*in_read_hook)(int fd, void* buf, size_t n);

// Where an input gets its bytes when it does not read standard input: the
// dump as read ahead by another thread (dump_segments.h). fetch copies up to
// n bytes to dst and returns how many, 0 at the end of the input; it may
// wait for them, and it may throw to end the reader that asked.
struct input_feed {
    virtual size_t fetch(char* dst, size_t n) = 0;

protected:
    ~input_feed() = default;
};

struct input_source {
    const char* pos;  // next byte not yet consumed
    const char* end;  // end of the bytes read
    bool eof = false;

    // Starts at the beginning of an empty buffer: a new run that reads
    // standard input.
    input_source();

    // Reads the dump from `feed`, which starts at byte `offset` of it, at
    // the start of line `lines_before` + 1, into `buffer` (IN_CAPACITY +
    // IN_PAD bytes, the caller's).
    input_source(input_feed& feed, uint64_t offset, uint64_t lines_before, char* buffer);
    input_source(const input_source&) = delete;
    input_source& operator=(const input_source&) = delete;

    size_t avail() const { return static_cast<size_t>(end - pos); }

    // Makes at least n bytes (n <= IN_CAPACITY) available from pos, reading
    // as needed; false when the input ends before. Bytes before pos may move
    // or go: pointers into the buffer do not survive a call.
    bool ensure(size_t n) { return avail() >= n || fill(n); }

    // How often the bytes held have moved: a pointer into the buffer taken
    // before is still good while this stays the same.
    uint64_t moves() const { return moves_; }

    // Where the byte at p, between pos and end, lies in the whole input.
    uint64_t offset_at(const char* p) const { return dropped_ + static_cast<uint64_t>(p - buf_); }

    // The line (from 1) that the byte at p, between pos and end, is on,
    // and its column (from 1, in bytes).
    uint64_t line_at(const char* p) const;
    uint64_t column_at(const char* p) const;

private:
    bool fill(size_t n);
    char* buf_;  // IN_CAPACITY bytes and IN_PAD after them
    input_feed* feed_ = nullptr;
    uint64_t dropped_ = 0;        // bytes of the input no longer held
    uint64_t lines_dropped_ = 0;  // line feeds in the bytes no longer held
    // The line feeds before counted_to_, in the buffer or dropped: where the
    // last line number was found, so that the next is counted from there.
    mutable const char* counted_to_;
    mutable uint64_t lines_counted_ = 0;
    uint64_t column_dropped_ = 0;  // bytes of the buffer's first line no longer held
    uint64_t moves_ = 0;
};

}  // namespace kelvarin::strict

#endif
