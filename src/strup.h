// Escaping of the two free-text values for an attribute value in single
// quotes. One left-to-right walk applies the first rule that fits:
//   1. '<'                      -> " ## ", and the five bytes after it go too
//   2. backslash before '\''    -> "&apos;" (both bytes)
//   3. '&' or backslash before "amp;", "apos;", "lt;", "gt;", "quot;"
//                               -> the byte itself
//   4. any other '&' or backslash -> "&amp;"
//   5. any other byte           -> itself
// No byte grows to more than five, so n input bytes need at most 5n.
#ifndef KELVARIN_STRUP_H
#define KELVARIN_STRUP_H

#include <cstddef>

// The scratch buffer of strup and its capacity in bytes. main creates it
// with 10240 bytes; strup replaces it by a larger one (never a smaller one)
// when a value needs more.
extern char* glob_bu;
extern size_t glob_busize;
constexpr size_t GLOB_BU_INITIAL = 10240;

// Returns a new NUL-terminated copy of the escaped form of `in`; the caller
// releases it with free().
char* strup(const char* in);

// Escapes in[i..stop) to *dst, looking at bytes up to in[n) for rules 1 to 3,
// and returns the position reached: stop, or up to five beyond it (never
// beyond n) when a '<' near stop or a backslash right before stop took the
// bytes after it. *dst needs 5 * (stop - i) + 1 free bytes.
size_t escape_part(char** dst, const char* in, size_t i, size_t stop, size_t n);

// Escapes all n bytes of `in` to dst, which has room for 5n bytes; returns
// the end of what was written.
inline char* escape_text(char* dst, const char* in, size_t n)
{
    escape_part(&dst, in, 0, n, n);
    return dst;
}

// escape_text for values with BLOCK_PAD readable bytes after their end
// (values in the scanner's buffer): reads and writes in whole blocks.
// dst needs 5n + BLOCK_PAD free bytes.
char* escape_padded(char* dst, const char* in, size_t n);

#endif
