// The dump grammar over the scanner's tokens.
#ifndef KELVARIN_PARSER_H
#define KELVARIN_PARSER_H

#include "bug_row.h"
#include "scanner.h"

namespace kelvarin {

// Reads the whole dump from `s` and writes each row's node (node_writer.h)
// as soon as its RPAREN has been read, before the next token is. Returns 0
// when the input was a complete dump, 1 when it stopped at a syntax error
// (after one message on standard error); the offending token stays in
// s.lookahead.
int parse_dump(scanner& s);

// Writes "error: <what> <the current token's text>" and a line feed to
// standard error; the text ends at the token's end or its first 0 byte.
// The scanner's input is left as it was: it can read on after the token.
void report_syntax_error(scanner& s, const char* what);

}  // namespace kelvarin

#endif
