// The scanner's input: one buffer, filled lazily from yyin in requests of
// at most 8192 bytes (a terminal line by line), with two 0 end markers after
// the data and zeroed padding after them. At a refill only the unfinished
// token, or the pinned row, is carried to the front of the storage, and only
// when it is not there yet; the storage doubles when one token fills it.

#include "flexer_input.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "memory.h"
#include "output.h"
#include "parser.h"

FILE* yyin = nullptr;
FILE* yyout = nullptr;
int yy_init = 0;
YY_BUFFER_STATE* yy_buffer_stack = nullptr;
char* yy_c_buf_p = nullptr;
size_t yy_n_chars = 0;
char* yy_data_end = nullptr;
char* yy_pin = nullptr;
size_t (*yy_fread_hook)(void*, size_t, size_t, FILE*) = std::fread;
char* yy_hold_pos = nullptr;
char yy_hold_char = 0;

namespace {

inline YY_BUFFER_STATE current_buffer()
{
    return yy_buffer_stack[0];
}

// Reads up to `room` bytes into buf: a terminal up to and including a line
// feed, anything else in one block read. Returns 0 at end of file.
size_t read_input(YY_BUFFER_STATE b, char* buf, size_t room)
{
    if (b->yy_is_interactive) {
        size_t n = 0;
        while (n < room) {
            int c = getc(yyin);
            if (c == EOF) {
                if (ferror(yyin))
                    yy_fatal_error("input in flex scanner failed");
                break;
            }
            buf[n++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        return n;
    }
    errno = 0;
    size_t n;
    while ((n = yy_fread_hook(buf, 1, room, yyin)) == 0 && ferror(yyin)) {
        if (errno != EINTR)
            yy_fatal_error("input in flex scanner failed");
        errno = 0;
        clearerr(yyin);
    }
    // A read cut short by a signal still sets the error indicator; clear it
    // so that the end of file after it is not taken for a failure.
    if (n > 0 && errno == EINTR && ferror(yyin))
        clearerr(yyin);
    return n;
}

// Doubles the storage (by an eighth once doubling would overflow), keeping
// its contents; pointers into it are rebased by the caller.
void grow_storage(YY_BUFFER_STATE b)
{
    size_t old = b->yy_buf_size;
    size_t cap = old <= (SIZE_MAX - 2 - YY_PAD) / 2 ? 2 * old : old + old / 8;
    if (cap <= old || cap > SIZE_MAX - 2 - YY_PAD)
        yy_fatal_error("fatal error - scanner input buffer overflow");
    char* p = static_cast<char*>(kv_realloc_hook(b->yy_ch_buf, cap + 2 + YY_PAD));
    if (!p)
        yy_fatal_error("fatal error - scanner input buffer overflow");
    std::memset(p + old + 2, 0, cap - old + YY_PAD);
    b->yy_ch_buf = p;
    b->yy_buf_size = cap;
}

void set_end_markers(YY_BUFFER_STATE b, size_t n)
{
    b->yy_n_chars = yy_n_chars = n;
    b->yy_ch_buf[n] = 0;
    b->yy_ch_buf[n + 1] = 0;
    yy_data_end = b->yy_ch_buf + n;
}

int set_is_interactive(FILE* f)
{
    int saved = errno;
    int fd = f ? fileno(f) : -1;
    int tty = fd >= 0 && isatty(fd) > 0;
    errno = saved;
    return tty;
}

YY_BUFFER_STATE create_buffer(FILE* f)
{
    auto* b = static_cast<YY_BUFFER_STATE>(kv_malloc_hook(sizeof(yy_buffer_state)));
    if (!b)
        yy_fatal_error("out of dynamic memory in yy_create_buffer()");
    b->yy_buf_size = YY_BUF_SIZE;
    b->yy_ch_buf = static_cast<char*>(kv_malloc_hook(YY_BUF_SIZE + 2 + YY_PAD));
    if (!b->yy_ch_buf)
        yy_fatal_error("out of dynamic memory in yy_create_buffer()");
    std::memset(b->yy_ch_buf, 0, YY_BUF_SIZE + 2 + YY_PAD);
    yy_buffer_stack[0] = b;
    yyrestart(f);
    return b;
}

}  // namespace

void yy_set_up()
{
    yy_init = 1;
    yy_start = NORMAL;
    if (!yyin)
        yyin = stdin;
    if (!yyout)
        yyout = stdout;
    if (!yy_buffer_stack) {
        yy_buffer_stack = static_cast<YY_BUFFER_STATE*>(kv_malloc_hook(sizeof(YY_BUFFER_STATE)));
        if (!yy_buffer_stack)
            yy_fatal_error("out of dynamic memory in yyensure_buffer_stack()");
        yy_buffer_stack[0] = nullptr;
    }
    if (!yy_buffer_stack[0])
        create_buffer(yyin);
}

bool yy_refill()
{
    YY_BUFFER_STATE b = current_buffer();
    if (b->yy_buffer_status == BUFFER_NEW)
        b->yy_buffer_status = BUFFER_ACTIVE;

    char* keep = yy_pin ? yy_pin : yytext;
    size_t moved = static_cast<size_t>(yy_data_end - keep);
    size_t text_off = static_cast<size_t>(yytext - keep);
    size_t pos_off = static_cast<size_t>(yy_c_buf_p - keep);
    if (keep != b->yy_ch_buf)
        std::memmove(b->yy_ch_buf, keep, moved);  // only what is not in place yet

    size_t got = 0;
    if (b->yy_buffer_status != BUFFER_END_PENDING) {
        while (b->yy_buf_size <= moved + 1)
            grow_storage(b);
        size_t room = b->yy_buf_size - moved - 1;
        if (room > YY_READ_SIZE)
            room = YY_READ_SIZE;
        // Point at the storage before reading: a fatal read error then
        // leaves consistent state behind.
        set_end_markers(b, moved);
        got = read_input(b, b->yy_ch_buf + moved, room);
    }
    set_end_markers(b, moved + got);
    char* base = b->yy_ch_buf;
    if (yy_pin)
        yy_pin = base;
    yytext = base + text_off;
    yy_c_buf_p = base + pos_off;
    if (got == 0 && moved > 0)
        b->yy_buffer_status = BUFFER_END_PENDING;
    return got > 0;
}

void yyrestart(FILE* input_file)
{
    if (!yy_init) {
        yyin = input_file;
        yy_set_up();  // creates the buffer, which resets it for yyin
        return;
    }
    YY_BUFFER_STATE b = current_buffer();
    b->yy_input_file = input_file;
    yyin = input_file;
    set_end_markers(b, 0);
    b->yy_buf_pos = b->yy_ch_buf;
    b->yy_buffer_status = BUFFER_NEW;
    b->yy_is_interactive = set_is_interactive(input_file);
    yy_c_buf_p = b->yy_ch_buf;
    yytext = b->yy_ch_buf;
    yy_pin = nullptr;
    yy_hold_pos = nullptr;
}

void yy_fatal_error(const char* msg)
{
    std::fprintf(stderr, "%s\n", msg);
    out_flush();
    std::exit(2);
}

void yy_scanner_reset()
{
    if (yy_buffer_stack) {
        if (yy_buffer_stack[0]) {
            std::free(yy_buffer_stack[0]->yy_ch_buf);
            std::free(yy_buffer_stack[0]);
        }
        std::free(yy_buffer_stack);
    }
    yy_buffer_stack = nullptr;
    yyin = nullptr;
    yyout = nullptr;
    yy_init = 0;
    yy_start = NORMAL;
    yy_c_buf_p = yytext = yy_data_end = yy_pin = nullptr;
    yy_n_chars = yyleng = yy_value_len = 0;
    yylval = nullptr;
    yy_hold_pos = nullptr;
}

