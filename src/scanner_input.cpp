// The scanner's reading: set-up on the first call, the reads, the refill.

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "checked.h"
#include "messages.h"
#include "output.h"
#include "pipe_size.h"
#include "scanner.h"
#include "wait_ready.h"

namespace kelvarin {

size_t (*read_block_hook)(void*, size_t, size_t, FILE*) = std::fread;

namespace {

bool is_terminal(FILE* f)
{
    int saved = errno;
    int fd = f ? fileno(f) : -1;
    bool tty = fd >= 0 && isatty(fd) > 0;
    errno = saved;
    return tty;
}

[[noreturn]] void read_failed()
{
    fatal_exit(msg::READ_FAILED);
}

}  // namespace

// A pipe on the input of this size lets the writer run ahead by many
// reads, so that each read does not wake it.
constexpr size_t INPUT_PIPE_SIZE = size_t{1} << 20;

void scanner::set_up_first_call()
{
    set_up = true;
    mode = NORMAL;
    if (!in)
        in = stdin;
    restart(in);
    int saved = errno;
    int fd = fileno(in);
    struct stat st;
    if (!interactive && fd >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        widen_pipe(fd, INPUT_PIPE_SIZE);
    errno = saved;
}

// Reads up to `room` bytes: a terminal up to and including a line feed,
// anything else in one block read. Returns 0 at end of file. A non-blocking
// descriptor with nothing to give is waited for. A block read interrupted
// by a signal is made again; a terminal's character read that a signal
// interrupts fails like any other read error.
size_t scanner::read_input(char* to, size_t room)
{
    if (interactive) {
        size_t n = 0;
        while (n < room) {
            errno = 0;
            int c = getc(in);
            if (c == EOF) {
                if (ferror(in)) {
                    if (would_block(errno) && wait_ready(fileno(in), POLLIN)) {
                        clearerr(in);
                        continue;
                    }
                    read_failed();
                }
                break;
            }
            to[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        return n;
    }
    size_t n;
    for (;;) {
        errno = 0;
        n = read_block_hook(to, 1, room, in);
        if (n > 0 || !ferror(in))
            break;
        if (errno == EINTR || (would_block(errno) && wait_ready(fileno(in), POLLIN))) {
            clearerr(in);
            continue;
        }
        read_failed();
    }
    // Bytes that came before an interruption or an empty non-blocking read
    // are good data, but the stream's error indicator is set: clear it, so
    // that the end of file after them is not taken for a failure.
    if (n > 0 && ferror(in) && (errno == EINTR || would_block(errno)))
        clearerr(in);
    return n;
}

bool scanner::refill()
{
    // Every refill comes from a match that starts at pos (scan_token sets
    // text = pos, then the match runs into the end of the data), so the
    // scan position carried with the token below is its start.
    KELVARIN_CHECK(pos == text, "a refill comes from a match that starts at the scan position");
    held.move_out_of(storage);
    // The storage's contents move now, and it may grow.
    held.check_none_in(storage.buf, storage.bytes());
    // When the storage was set aside just now, buf is a new mapping, but
    // text and data_end still point into the old one (exchange_mapping
    // leaves data_end as it was): the token is measured there, and the
    // memmove below carries it over.
    size_t moved = static_cast<size_t>(storage.data_end - text);
    size_t pos_off = static_cast<size_t>(pos - text);
    if (text != storage.buf)
        std::memmove(storage.buf, text, moved);  // only what is not in place yet

    size_t got = 0;
    if (!end_pending) {
        // The data never takes the last byte of the capacity, so the room
        // is one less than what the token leaves free, and a token of
        // size - 1 bytes doubles the storage. The request sizes, and with
        // them how far a shared input has been read when the parse stops,
        // follow from this.
        storage.grow_past(moved + DATA_SPARE, moved);
        size_t room = storage.size - moved - DATA_SPARE;
        if (room > READ_SIZE)
            room = READ_SIZE;
        // Consistent state before reading: a fatal read error leaves the
        // token, not garbage, at the end of the data.
        storage.set_data_end(moved);
        got = read_input(storage.buf + moved, room);
    }
    storage.set_data_end(moved + got);
    text = storage.buf;
    pos = storage.buf + pos_off;
    if (got == 0 && moved > 0)
        end_pending = true;
    held.check(storage);
    return got > 0;
}

void scanner::restart(FILE* input)
{
    in = input;
    if (!storage.buf)
        storage.create();
    storage.set_data_end(0);
    pos = text = storage.buf;
    end_pending = false;
    interactive = is_terminal(input);
    nul_at = nullptr;
    held.hold(nullptr, 0);
}

void scanner::release()
{
    held.release();
    storage.release();
}

}  // namespace kelvarin
