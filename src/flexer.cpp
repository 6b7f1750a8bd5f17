// The dump scanner: a direct-coded matcher over the input buffer.
//
// Every match starts at yytext and looks at bytes by offset from it. The
// only way past the data is yy_peek/yy_refill: a refill moves the unfinished
// token (and a pinned row) to the front of the storage and reads after it,
// and matching resumes at the same offset, so a long token costs linear time.

#include "flexer.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "block_ops.h"
#include "bug_row.h"
#include "memory.h"
#include "output.h"
#include "parser.h"

FILE* yyin = nullptr;
FILE* yyout = nullptr;
int yy_init = 0;
int yy_start = NORMAL;
YY_BUFFER_STATE* yy_buffer_stack = nullptr;
char* yy_c_buf_p = nullptr;
size_t yy_n_chars = 0;
char* yy_data_end = nullptr;
char* yytext = nullptr;
size_t yyleng = 0;
char* yylval = nullptr;
size_t yy_value_len = 0;
char* yy_pin = nullptr;
size_t (*yy_fread_hook)(void*, size_t, size_t, FILE*) = std::fread;

namespace {

// The statement head that rule 1 matches, 110 bytes.
const char HEAD[] =
    "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, "
    "`nearby_place`) VALUES";
constexpr size_t HEAD_LEN = sizeof HEAD - 1;
static_assert(HEAD_LEN == 110, "the statement head is 110 bytes");

// What a byte begins in NORMAL mode.
enum byte_class : unsigned char {
    C_SKIP,     // rule 15: skipped, one byte per match
    C_NUL,      // the end marker, or a 0 byte of the data (skipped)
    C_LPAREN,
    C_RPAREN,
    C_COMMA,
    C_SEMI,
    C_SQUOTE,
    C_DQUOTE,
    C_NEWLINE,
    C_DIGIT,
    C_MINUS,
    C_STRAY,
    C_HEAD,     // capital I: maybe the statement head
};

struct class_table {
    unsigned char c[256];
    constexpr class_table() : c()
    {
        for (int i = 0; i < 256; ++i)
            c[i] = C_SKIP;
        c[0] = C_NUL;
        c['('] = C_LPAREN;
        c[')'] = C_RPAREN;
        c[','] = C_COMMA;
        c[';'] = C_SEMI;
        c['\''] = C_SQUOTE;
        c['"'] = C_DQUOTE;
        c['\n'] = C_NEWLINE;
        for (int d = '0'; d <= '9'; ++d)
            c[d] = C_DIGIT;
        c['-'] = C_MINUS;
        c[':'] = c['a'] = c['c'] = c['e'] = c['p'] = c['s'] = C_STRAY;
        c['I'] = C_HEAD;
    }
};
constexpr class_table byte_classes;

inline bool is_digit(int c)
{
    return static_cast<unsigned>(c - '0') < 10;
}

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

void set_up()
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

// The data is used up at yy_data_end: carry the token in progress (from
// yy_pin when a row is pinned) to the front of the storage and read more
// after it. Returns false when nothing more was read: the end of input, which
// decides the match in progress like a byte that no rule can take.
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

// The byte at yytext[k], reading more when k is the end of the data;
// -1 when the input has ended there.
inline int yy_peek(size_t k)
{
    unsigned char c = static_cast<unsigned char>(yytext[k]);
    if (c != 0 || yytext + k != yy_data_end)
        return c;
    if (!yy_refill())
        return -1;
    return static_cast<unsigned char>(yytext[k]);
}

// Offset after the run of digits that starts at yytext[k].
inline size_t digits_from(size_t k)
{
    for (;;) {
        while (is_digit(yytext[k]))
            ++k;
        if (yytext[k] != 0 || yytext + k != yy_data_end || !yy_refill())
            return k;
    }
}

// Rule 12 from the first digit at yytext[k]: the longest number, backing up
// to the end of the digits or of the fraction when what follows is not whole.
size_t match_number(size_t k)
{
    k = digits_from(k);
    if (yy_peek(k) != '.' || !is_digit(yy_peek(k + 1)))
        return k;
    k = digits_from(k + 2);
    if (yy_peek(k) != 'e')
        return k;
    size_t j = k + 1;
    int c = yy_peek(j);
    if (c == '-')
        c = yy_peek(++j);
    // Two exponent digits decide the match at once: nothing can extend it.
    if (is_digit(c) && is_digit(yy_peek(j + 1)))
        return j + 2;
    return k;
}

// Rule 1 from the I at yytext[0]: true when the whole head follows.
bool match_head()
{
    if (static_cast<size_t>(yy_data_end - yytext) >= HEAD_LEN)
        return std::memcmp(yytext, HEAD, HEAD_LEN) == 0;
    for (size_t k = 1; k < HEAD_LEN; ++k)
        if (yy_peek(k) != static_cast<unsigned char>(HEAD[k]))
            return false;
    return true;
}

// Rules 2 and 3: the body from yytext[0] up to the first quote of its kind
// that does not stand right after a backslash, or to the end of input. Only
// that quote and 0 bytes stop the bulk search; 0 bytes inside the data are
// body bytes, the first of them ends the value.
size_t match_body(char quote)
{
    size_t k = 0;
    size_t first_zero = SIZE_MAX;
    for (;;) {
        char* s = strchrnul(yytext + k, quote);
        k = static_cast<size_t>(s - yytext);
        if (*s == quote) {
            if (k > 0 && yytext[k - 1] == '\\') {
                ++k;
                continue;
            }
            break;
        }
        if (s == yy_data_end) {
            if (!yy_refill())
                break;
            continue;
        }
        if (first_zero == SIZE_MAX)
            first_zero = k;
        ++k;
    }
    yy_value_len = first_zero < k ? first_zero : k;
    return k;
}

// The row fast path. A row written tightly, with nothing between its
// tokens, no 0 byte and entirely in the buffer, is matched here by pointer
// with the same rules as above; anything else is left to yy_scan. Every
// byte looked at follows a non-zero byte, so the end markers stop each loop
// and no read goes past the second marker.

// Where the last attempt stopped: the first byte that did not fit.
const char* tight_fail = nullptr;

inline const char* fail_at(const char* p)
{
    tight_fail = p;
    return nullptr;
}

// End of the number whose digits start at p (after its minus sign).
inline const char* number_end(const char* p)
{
    p = skip_digits(p);
    if (p[0] != '.' || !is_digit(p[1]))
        return p;
    const char* q = skip_digits(p + 2);
    if (*q != 'e')
        return q;
    const char* e = q + 1;
    if (*e == '-')
        ++e;
    if (is_digit(e[0]) && is_digit(e[1]))
        return e + 2;
    return q;
}

inline const char* tight_number(const char* p, text_view* v)
{
    const char* start = p;
    if (*p == '-')
        ++p;
    if (!is_digit(*p))
        return fail_at(p);
    p = number_end(p);
    *v = text_view{start, static_cast<size_t>(p - start)};
    return p;
}

// A single-quoted string with a non-empty body and no 0 byte; returns the
// position after its closing quote.
template <const char* (*find)(const char*, char)>
inline const char* tight_string(const char* p, text_view* v)
{
    if (*p != '\'')
        return fail_at(p);
    const char* body = ++p;
    if (*body == '\'')
        return fail_at(p);  // empty: no token at all
    for (;;) {
        p = find(p, '\'');
        if (*p == 0)
            return fail_at(p);
        if (p[-1] != '\\')  // p > body: the body's first byte is no quote
            break;
        ++p;
    }
    *v = text_view{body, static_cast<size_t>(p - body)};
    return p + 1;
}

inline const char* then(const char* p, char c)
{
    if (!p)
        return nullptr;
    return *p == c ? p + 1 : fail_at(p);
}

// The end of input: yywrap says no input follows, so the buffer is reset
// and 0 returned with the mode left as it is.
int end_of_input()
{
    yywrap();
    yyrestart(yyin);  // yytext is now the empty string at the storage start
    yyleng = 0;
    return 0;
}

inline int token(size_t len, int code)
{
    yyleng = len;
    yy_c_buf_p = yytext + len;
    return code;
}

}  // namespace

int yy_scan()
{
    if (!yy_init)
        set_up();
    for (;;) {
        yytext = yy_c_buf_p;
        if (yy_start != NORMAL) {
            char quote = yy_start == IN_SQUOTE ? '\'' : '"';
            char c = *yytext;
            if (c == quote) {  // rules 4, 5: one byte beats the empty body
                yy_start = NORMAL;
                yy_c_buf_p = yytext + 1;
                continue;
            }
            if (c == 0 && yytext == yy_data_end) {
                if (!yy_refill())
                    return end_of_input();
                continue;
            }
            size_t len = match_body(quote);
            return token(len, quote == '\'' ? STRING : DQSTRING);
        }
        unsigned char c = static_cast<unsigned char>(*yytext);
        switch (byte_classes.c[c]) {
        case C_SKIP:
            yy_c_buf_p = yytext + 1;
            continue;
        case C_NUL:
            if (yytext == yy_data_end) {
                if (!yy_refill())
                    return end_of_input();
            } else {
                yy_c_buf_p = yytext + 1;  // a 0 byte of the data: skipped
            }
            continue;
        case C_LPAREN:
            return token(1, LPAREN);
        case C_RPAREN:
            return token(1, RPAREN);
        case C_COMMA:
            return token(1, COMMA);
        case C_SEMI:
            return token(1, SEMICOLON);
        case C_SQUOTE:
            yy_start = IN_SQUOTE;
            yy_c_buf_p = yytext + 1;
            continue;
        case C_DQUOTE:
            yy_start = IN_DQUOTE;
            yy_c_buf_p = yytext + 1;
            continue;
        case C_NEWLINE:
            return token(1, NEWLINE);
        case C_STRAY:
            return token(1, STRAY);
        case C_DIGIT: {
            size_t len = match_number(0);
            yy_value_len = len;
            return token(len, NUMBER);
        }
        case C_MINUS:
            if (is_digit(yy_peek(1))) {
                size_t len = match_number(1);
                yy_value_len = len;
                return token(len, NUMBER);
            }
            yy_c_buf_p = yytext + 1;
            continue;
        case C_HEAD:
            if (match_head())
                return token(HEAD_LEN, INSERT);
            yy_c_buf_p = yytext + 1;
            continue;
        }
    }
}

namespace {

bool match_tight_row(bug_row* r)
{
    const char* p = then(yy_c_buf_p, '(');
    if (p)
        p = then(tight_number(p, &r->id), ',');
    if (p)
        p = then(tight_number(p, &r->lon), ',');
    if (p)
        p = then(tight_number(p, &r->lat), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul_long>(p, &r->text), ',');
    if (p)
        p = then(tight_number(p, &r->type), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul>(p, &r->last_changed), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul>(p, &r->date_created), ',');
    if (p)
        p = then(tight_string<find_byte_or_nul_long>(p, &r->nearby_place), ')');
    if (!p)
        return false;
    yytext = const_cast<char*>(p - 1);  // the RPAREN, as if scanned
    yyleng = 1;
    yy_c_buf_p = yytext + 1;
    return true;
}

}  // namespace

bool yy_match_row(bug_row* r)
{
    if (match_tight_row(r))
        return true;
    // A row that runs into the end of the data, past its first byte: token
    // by token, matching would now read with the row pinned from its '(';
    // do that same read here and try once more.
    if (tight_fail != yy_data_end || tight_fail == yy_c_buf_p)
        return false;
    yy_pin = yytext = yy_c_buf_p;
    bool got = yy_refill();
    yy_pin = nullptr;
    return got && match_tight_row(r);
}

namespace {
// yylex terminates yytext in place; the byte it covers is put back before
// the next match.
char* held_at = nullptr;
char held_char = 0;
}  // namespace

int yylex()
{
    if (held_at) {
        *held_at = held_char;
        held_at = nullptr;
    }
    int code = yy_scan();
    if (code == NUMBER || code == STRING || code == DQSTRING) {
        yylval = static_cast<char*>(kv_malloc(yy_value_len + 1));
        std::memcpy(yylval, yytext, yy_value_len);
        yylval[yy_value_len] = '\0';
    }
    held_at = yytext + yyleng;
    held_char = *held_at;
    *held_at = '\0';
    return code;
}

void yyrestart(FILE* input_file)
{
    if (!yy_init) {
        yyin = input_file;
        set_up();  // creates the buffer, which resets it for yyin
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
    held_at = nullptr;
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
    held_at = nullptr;
}
