// The document's way to standard output: one large buffer, filled by
// appending literal pieces and values, written out in big blocks by a loop
// that handles partial writes, EINTR and non-blocking descriptors, and
// reports every failure; and the one fatal path, which must write out
// what the buffer holds before the process ends.
#ifndef KELVARIN_OUTPUT_H
#define KELVARIN_OUTPUT_H

#include <cstddef>
#include <cstring>
#include <sys/types.h>

namespace kelvarin {

// Bytes the buffer holds before it must be written out, when standard
// output is a pipe or a file (few, large writes) ...
constexpr size_t OUT_CAPACITY = size_t{1024} * 1024;
// ... and otherwise (a terminal, a device, a socket).
constexpr size_t OUT_CAPACITY_OTHER = size_t{128} * 1024;

// Standard output's buffer: all its state in one object, the one instance
// standard_output, which the functions below work on. Its storage is
// static, OUT_CAPACITY bytes, of which `capacity` are used. (The functions
// are free, not members: the hot path calls them without passing the
// instance, whose address is known.)
struct output_buffer {
    char* start;       // the buffer's first byte
    char* pos;         // next free byte
    char* end;         // start + capacity
    size_t capacity;   // bytes held before the buffer must be written out
    bool is_terminal;  // standard output is a terminal: flush per element

    // Uses `bytes` of the storage (at most OUT_CAPACITY), and flushes per
    // element when `terminal` is set; what the buffer holds stays. out_init
    // calls it for standard output as it finds it; tests and the fuzz
    // target call it for the kind of output they stand for.
    void set_up(size_t bytes, bool terminal)
    {
        capacity = bytes;
        end = start + bytes;
        is_terminal = terminal;
    }

    // Empties the buffer without writing it: what a failed write leaves
    // cannot be delivered, and tests start afresh.
    void discard() { pos = start; }
};

// Standard output's buffer. Until out_init it uses OUT_CAPACITY_OTHER bytes.
extern output_buffer standard_output;

// Writes out everything buffered. When the descriptor is non-blocking and
// full, waits until it takes more. On a failed write: one message on
// standard error, status 2. Returns only when every byte was written.
void out_flush();

// Returns a pointer with at least `need` free bytes after it, flushing the
// buffer first when it has less room; the caller advances
// standard_output.pos. Returns nullptr when `need` is more than the whole
// buffer can hold.
inline char* out_room(size_t need)
{
    output_buffer& out = standard_output;
    if (static_cast<size_t>(out.end - out.pos) >= need)
        return out.pos;
    if (need > out.capacity)
        return nullptr;
    out_flush();
    return out.pos;
}

// Appends n bytes, flushing as often as needed; for pieces of any size.
void out_put(const char* p, size_t n);

inline void out_puts(const char* s)
{
    out_put(s, std::strlen(s));
}

// The write used for standard output, write(2) by default; tests replace it
// to capture the document or to make writes fail.
extern ssize_t (*out_write_hook)(int fd, const void* buf, size_t n);

// Looks at standard output once, at start: notes whether it is a terminal,
// picks the buffer's capacity, and widens a pipe to OUT_CAPACITY.
void out_init();

// The program's one fatal path: writes `message` and a line feed to
// standard error, writes out what the buffer holds, and ends the process
// with status 2. A failed write takes it too, with the buffer emptied
// first, since what is left cannot be delivered.
[[noreturn]] void fatal_exit(const char* message);

}  // namespace kelvarin

#endif
