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

// Bytes the buffer holds before it must be written out, when standard
// output is a pipe or a file (few, large writes) ...
constexpr size_t OUT_CAPACITY = 1024 * 1024;
// ... and otherwise (a terminal, a device, a socket).
constexpr size_t OUT_CAPACITY_OTHER = 128 * 1024;

extern char* out_pos;  // next free byte
extern char* out_end;  // end of the buffer's capacity
extern size_t out_capacity;  // bytes between the buffer's start and out_end
extern bool out_is_terminal;  // standard output is a terminal: flush per element

// The write used for standard output, write(2) by default; tests replace it
// to capture the document or to make writes fail.
extern ssize_t (*out_write_hook)(int fd, const void* buf, size_t n);

// Looks at standard output once, at start: notes whether it is a terminal,
// picks the buffer's capacity, and widens a pipe to OUT_CAPACITY. Until it
// is called the capacity is OUT_CAPACITY_OTHER.
void out_init();

// Writes out everything buffered. When the descriptor is non-blocking and
// full, waits until it takes more. On a failed write: one message on
// standard error, status 2. Returns only when every byte was written.
void out_flush();

// Returns a pointer with at least `need` free bytes after it, flushing the
// buffer first when it has less room; the caller advances out_pos. Returns
// nullptr when `need` is more than the whole buffer can hold.
inline char* out_room(size_t need)
{
    if (static_cast<size_t>(out_end - out_pos) >= need)
        return out_pos;
    if (need > out_capacity)
        return nullptr;
    out_flush();
    return out_pos;
}

// Appends n bytes, flushing as often as needed; for pieces of any size.
void out_put(const char* p, size_t n);

inline void out_puts(const char* s) { out_put(s, std::strlen(s)); }

// The program's one fatal path: writes `message` and a line feed to
// standard error, writes out what the buffer holds, and ends the process
// with status 2. A failed write takes it too, with the buffer emptied
// first, since what is left cannot be delivered.
[[noreturn]] void fatal_exit(const char* message);

// Test support: empties the buffer without writing it.
void out_discard();

#endif
