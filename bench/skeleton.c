/* The floor of a filter that writes 1.72 bytes per byte read: standard
 * input is read with bare read(2) calls of 8192 bytes, and for every byte
 * read 1.72 bytes (the output-to-input ratio of a realistic dump) are copied
 * from the input into a 128 KiB output buffer, written out with write(2)
 * whenever it is full and once more at the end. No byte is looked at, so no
 * conversion can be faster. bench/run builds it with cc -O2.
 *
 * Exit status 0, or 1 after a failed read or write. */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#define READ_SIZE 8192
#define OUT_SIZE (128 * 1024)
/* output bytes per 100 input bytes */
#define GROWTH 172

static char in[READ_SIZE];
static char out[OUT_SIZE];
static size_t out_len;

static int write_all(const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(1, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

/* Appends n bytes taken cyclically from in[0, have). */
static int emit(size_t n, size_t have)
{
    size_t from = 0;
    while (n > 0) {
        size_t piece = have - from;
        if (piece > n)
            piece = n;
        if (piece > OUT_SIZE - out_len)
            piece = OUT_SIZE - out_len;
        memcpy(out + out_len, in + from, piece);
        out_len += piece;
        n -= piece;
        from += piece;
        if (from == have)
            from = 0;
        if (out_len == OUT_SIZE) {
            if (write_all(out, OUT_SIZE) != 0)
                return -1;
            out_len = 0;
        }
    }
    return 0;
}

int main(void)
{
    unsigned long long total_in = 0, total_out = 0;
    for (;;) {
        ssize_t r = read(0, in, READ_SIZE);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        if (r == 0)
            break;
        total_in += (unsigned long long)r;
        unsigned long long due = total_in * GROWTH / 100;
        if (emit((size_t)(due - total_out), (size_t)r) != 0)
            return 1;
        total_out = due;
    }
    return write_all(out, out_len) != 0;
}
