// Escaping of the two free-text values for an attribute value in single
// quotes; the rules and the kernel that applies them are in xml_escape.h
// (escape). No byte grows to more than ESCAPE_GROWTH (five), so n
// input bytes need at most 5n.
#ifndef KELVARIN_STRUP_H
#define KELVARIN_STRUP_H

#include <cstddef>

// The scratch buffer of strup and its capacity in bytes. Its callers
// create it with GLOB_BU_INITIAL bytes before the first call (the program
// itself never calls strup, and makes none: the node writer escapes
// straight into the output buffer; the tests and the fuzz target do, with
// memory_io::make_scratch_buffer); strup replaces it by one of exactly
// 5n + 1 bytes (never a smaller one) when a value of n bytes needs more.
extern char* glob_bu;
extern size_t glob_busize;
constexpr size_t GLOB_BU_INITIAL = 10240;

// Returns a new NUL-terminated copy of the escaped form of `in`; the caller
// releases it with free(). `in` needs no padding: nothing past its
// terminator is read.
char* strup(const char* in);

#endif
