// The bottom of the dump's layers: the token codes the scanner returns and
// the parser takes, the scanner's modes, and the view of a value's bytes
// that the scanner, the parser, the fast path and the writer pass on.
#ifndef KELVARIN_TOKENS_H
#define KELVARIN_TOKENS_H

#include <cstddef>

// Codes returned for each token; 0 is the end of input.
enum yytokentype {
    STRING = 258,    // body of a single-quoted string, at least one byte
    DQSTRING = 259,  // body of a double-quoted string, at least one byte
    LPAREN = 260,
    RPAREN = 261,
    COMMA = 262,
    SEMICOLON = 263,
    NUMBER = 264,  // -?[0-9]+(\.[0-9]+(e-?[0-9][0-9])?)?
    STRAY = 265,   // one of : a c e p s
    INSERT = 266,  // the fixed 110-byte statement head
    NEWLINE = 267,
};

// No token read yet, or the one read has been taken.
constexpr int NO_TOKEN = -2;

// The scanner's modes: outside quotes, inside single quotes, inside double
// quotes.
enum scanner_mode { NORMAL = 0, IN_SQUOTE = 1, IN_DQUOTE = 2 };

// A value exactly as the scanner saw it: its bytes up to the first 0 byte,
// unconverted. The row borrows them; they are not NUL-terminated, and at
// least simd::PAD readable bytes follow them, empty values included (the
// scanner's storage is padded; see the invariant in held_values.h).
struct text_view {
    const char* s;
    size_t n;
};

#endif
