#include "flexer_input.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "checked.h"
#include "flexer.h"
#include "memory.h"
#include "output.h"
#include "pages.h"
#include "simd.h"
#include "wait_ready.h"

yy_scanner_state yy;
FILE* yyin = nullptr;
size_t (*yy_fread_hook)(void*, size_t, size_t, FILE*) = std::fread;

namespace {

// Bytes of storage beyond the data capacity: the two end markers and the
// padding after them.
constexpr size_t STORAGE_EXTRA = 2 + simd::PAD;

// Bytes of the capacity that the data never takes.
constexpr size_t DATA_SPARE = 1;

// From this size on the storage is a mapping of its own (pages.h): growing
// it then moves pages instead of copying bytes, and it can use huge pages.
constexpr size_t MAPPED_FROM = size_t{1} << 20;

// Reads up to `room` bytes into buf: a terminal up to and including a line
// feed, anything else in one block read. Returns 0 at end of file. A read
// interrupted by a signal is made again; a non-blocking descriptor with
// nothing to give is waited for.
size_t read_input(char* buf, size_t room)
{
    if (yy.interactive) {
        size_t n = 0;
        while (n < room) {
            errno = 0;
            int c = getc(yyin);
            if (c == EOF) {
                if (ferror(yyin)) {
                    if (would_block(errno) && wait_ready(fileno(yyin), POLLIN)) {
                        clearerr(yyin);
                        continue;
                    }
                    yy_fatal_error("input in flex scanner failed");
                }
                break;
            }
            buf[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        return n;
    }
    size_t n;
    for (;;) {
        errno = 0;
        n = yy_fread_hook(buf, 1, room, yyin);
        if (n > 0 || !ferror(yyin))
            break;
        if (errno == EINTR || (would_block(errno) && wait_ready(fileno(yyin), POLLIN))) {
            clearerr(yyin);
            continue;
        }
        yy_fatal_error("input in flex scanner failed");
    }
    // Bytes that came before an interruption or an empty non-blocking read
    // are good data, but the stream's error indicator is set: clear it, so
    // that the end of file after them is not taken for a failure.
    if (n > 0 && ferror(yyin) && (errno == EINTR || would_block(errno)))
        clearerr(yyin);
    return n;
}

[[noreturn]] void overflow()
{
    yy_fatal_error("fatal error - scanner input buffer overflow");
}

// New storage of `cap` data bytes keeping the first `keep` bytes of the old.
// Small storage comes from the heap; large storage is a mapping of its own,
// grown by moving pages, with transparent huge pages where the kernel
// offers them. Nothing is zeroed here: the data and the padding after it
// are written by the refill.
void resize_storage(size_t cap, size_t keep)
{
    if (cap > SIZE_MAX - STORAGE_EXTRA)
        overflow();
    size_t bytes = cap + STORAGE_EXTRA;
    char* p;
    if (bytes < MAPPED_FROM) {
        p = static_cast<char*>(kv_realloc_hook(yy.buf, bytes));
        if (!p)
            overflow();
    } else if (yy.mapped) {
        p = pages_grow(yy.buf, yy.size + STORAGE_EXTRA, bytes, keep);
        if (!p)
            overflow();
    } else {
        p = pages_new(bytes);
        if (!p)
            overflow();
        std::memcpy(p, yy.buf, keep);
        std::free(yy.buf);
        yy.mapped = true;
    }
    yy.buf = p;
    yy.size = cap;
}

// The next capacity: twice the old, or an eighth more once doubling would
// overflow.
size_t grown(size_t old)
{
    size_t cap = old <= (SIZE_MAX - STORAGE_EXTRA) / 2 ? 2 * old : old + old / 8;
    if (cap <= old)
        overflow();
    return cap;
}

// n bytes of data are in the storage: put the end markers and the zeroed
// padding after them.
void set_data_end(size_t n)
{
    yy.data_end = yy.buf + n;
    std::memset(yy.data_end, 0, STORAGE_EXTRA);
}

bool is_terminal(FILE* f)
{
    int saved = errno;
    int fd = f ? fileno(f) : -1;
    bool tty = fd >= 0 && isatty(fd) > 0;
    errno = saved;
    return tty;
}

bool lies_in(const char* p, const char* from, size_t n)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(from);
    return a >= b && a - b < n;
}

// Held values of at least this many bytes are not copied: the storage they
// lie in is set aside, as it is, and reading goes on in new storage.
constexpr size_t SET_ASIDE_FROM = MAPPED_FROM;

// Sets the large storage aside with the held values in it, until the row is
// done, and puts new storage of the same capacity in its place, so that the
// reads ask for the same sizes. The refill then carries the token in
// progress over from the old storage. False when that cannot be done (the
// storage is not a mapping, one is set aside already, or no memory), and the
// values are copied instead.
bool retire_storage()
{
    if (!yy.mapped || yy.set_aside)
        return false;
    size_t bytes = yy.size + STORAGE_EXTRA;
    char* fresh = pages_new(bytes);
    if (!fresh)
        return false;
    yy.set_aside = yy.buf;
    yy.set_aside_bytes = bytes;
    yy.buf = fresh;
    return true;
}

// Copies the held values that lie in the buffer to the side storage and
// points them there, or sets a large buffer aside with them; called before
// the buffer's contents move. Every such value moves, the empty ones too:
// their bytes are none, but the PAD bytes after them are read all the same.
void move_held_values_out()
{
    size_t need = 0;
    bool any = false;
    for (size_t k = 0; k < yy.held_count; ++k) {
        const text_view& v = yy.held[k];
        if (lies_in(v.s, yy.buf, yy.size + STORAGE_EXTRA)) {
            any = true;
            need += v.n;
        }
    }
    if (!any)
        return;
    if (need >= SET_ASIDE_FROM && retire_storage())
        return;
    if (yy.side_used + need + simd::PAD > yy.side_size) {
        size_t size = yy.side_used + need + simd::PAD;
        if (size < 2 * yy.side_size)
            size = 2 * yy.side_size;
        char* old = yy.side;
        char* p = static_cast<char*>(kv_realloc_hook(old, size));
        if (!p)
            kv_out_of_memory();
        for (size_t k = 0; k < yy.held_count; ++k) {
            text_view& v = yy.held[k];
            if (old && lies_in(v.s, old, yy.side_size))
                v.s = p + (v.s - old);
        }
        yy.side = p;
        yy.side_size = size;
    }
    for (size_t k = 0; k < yy.held_count; ++k) {
        text_view& v = yy.held[k];
        if (lies_in(v.s, yy.buf, yy.size + STORAGE_EXTRA)) {
            char* to = yy.side + yy.side_used;
            std::memcpy(to, v.s, v.n);
            v.s = to;
            yy.side_used += v.n;
        }
    }
    // The escaper and the copies read whole blocks past a value's end.
    std::memset(yy.side + yy.side_used, 0, simd::PAD);
}

// The invariant of held values (flexer_input.h), checked in checked builds
// wherever storage is moved, retired or released: every held value and the
// PAD bytes after it lie within one live storage.
[[maybe_unused]] bool held_within(const text_view& v, const char* from, size_t bytes)
{
    return from && lies_in(v.s, from, bytes) &&
           static_cast<size_t>(v.s - from) + v.n + simd::PAD <= bytes;
}

void check_held_values()
{
#if defined(KELVARIN_CHECKED)
    for (size_t k = 0; k < yy.held_count; ++k) {
        const text_view& v = yy.held[k];
        bool in_buffer = held_within(v, yy.buf, yy.size + STORAGE_EXTRA) && v.s + v.n <= yy.data_end;
        KELVARIN_CHECK(in_buffer || held_within(v, yy.side, yy.side_size) ||
                           held_within(v, yy.set_aside, yy.set_aside_bytes),
                       "a held value lies in live storage, padding after it");
    }
#endif
}

// In checked builds: no held value points into `from`, which is about to be
// freed or to move.
void check_none_held_in([[maybe_unused]] const char* from, [[maybe_unused]] size_t bytes)
{
#if defined(KELVARIN_CHECKED)
    for (size_t k = 0; k < yy.held_count; ++k)
        KELVARIN_CHECK(!lies_in(yy.held[k].s, from, bytes), "no held value lies in storage that is given back");
#endif
}

}  // namespace

void yy_set_up()
{
    yy.set_up = true;
    yy_start = NORMAL;
    if (!yyin)
        yyin = stdin;
    if (!yy.buf) {
        yy.buf = static_cast<char*>(kv_malloc_hook(YY_BUF_SIZE + STORAGE_EXTRA));
        if (!yy.buf)
            yy_fatal_error("out of dynamic memory in yy_create_buffer()");
        yy.size = YY_BUF_SIZE;
    }
    yyrestart(yyin);
}

bool yy_refill()
{
    move_held_values_out();
    // The buffer's contents move now, and it may grow.
    check_none_held_in(yy.buf, yy.size + STORAGE_EXTRA);
    size_t moved = static_cast<size_t>(yy.data_end - yytext);
    size_t pos_off = static_cast<size_t>(yy.pos - yytext);
    if (yytext != yy.buf)
        std::memmove(yy.buf, yytext, moved);  // only what is not in place yet

    size_t got = 0;
    if (!yy.end_pending) {
        // The data never takes the last byte of the capacity, so the room
        // is one less than what the token leaves free, and a token of
        // size - 1 bytes doubles the storage. The request sizes, and with
        // them how far a shared input has been read when the parse stops,
        // follow from this.
        while (yy.size <= moved + DATA_SPARE)
            resize_storage(grown(yy.size), moved);
        size_t room = yy.size - moved - DATA_SPARE;
        if (room > YY_READ_SIZE)
            room = YY_READ_SIZE;
        // Consistent state before reading: a fatal read error leaves the
        // token, not garbage, at the end of the data.
        set_data_end(moved);
        got = read_input(yy.buf + moved, room);
    }
    set_data_end(moved + got);
    yytext = yy.buf;
    yy.pos = yy.buf + pos_off;
    if (got == 0 && moved > 0)
        yy.end_pending = true;
    check_held_values();
    return got > 0;
}

void yyrestart(FILE* input_file)
{
    yyin = input_file;
    if (!yy.set_up) {
        yy_set_up();  // creates the buffer, then comes back here
        return;
    }
    set_data_end(0);
    yy.pos = yytext = yy.buf;
    yy.end_pending = false;
    yy.interactive = is_terminal(input_file);
    yy.hold_pos = nullptr;
    yy_hold(nullptr, 0);
}

void yy_fatal_error(const char* msg)
{
    std::fprintf(stderr, "%s\n", msg);
    out_flush();
    std::exit(2);
}

void yy_release_set_aside()
{
    check_none_held_in(yy.set_aside, yy.set_aside_bytes);
    pages_free(yy.set_aside, yy.set_aside_bytes);
    yy.set_aside = nullptr;
    yy.set_aside_bytes = 0;
}

void yy_scanner_reset()
{
    if (yy.set_aside)
        yy_release_set_aside();
    if (yy.mapped)
        pages_free(yy.buf, yy.size + STORAGE_EXTRA);
    else
        std::free(yy.buf);
    std::free(yy.side);
    yy = yy_scanner_state{};
    yyin = nullptr;
    yy_start = NORMAL;
    yytext = nullptr;
    yyleng = yy_value_len = 0;
    yylval = nullptr;
}
