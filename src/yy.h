// The conventional interface of the scanner, the parser and the escaper:
// the names by which the driver, the tests and the fuzz target reach the
// program's one scanner, each with its contract. The program's own code
// below this header uses its own names (scanner.h, parser.h); this header
// maps the interface to them and to the default instance.
#ifndef KELVARIN_YY_H
#define KELVARIN_YY_H

#include <cstddef>
#include <cstdio>

#include "scanner.h"
#include "strup.h"  // strup, with its scratch buffer glob_bu of glob_busize bytes

// The conventional names stay outside the namespace kelvarin: they are the
// interface that the driver, the tests and the fuzz target know.
namespace kelvarin {

// The default instance: the scanner of the program's one conversion.
extern scanner the_scanner;

}  // namespace kelvarin

inline FILE*& yyin = kelvarin::the_scanner.in;         // the input; standard input unless set before the first call
inline int& yy_start = kelvarin::the_scanner.mode;     // the mode; NORMAL from the first call on
inline char*& yytext = kelvarin::the_scanner.text;     // current token text, inside the storage
inline size_t& yyleng = kelvarin::the_scanner.leng;    // its length, 0 bytes included
inline char*& yylval = kelvarin::the_scanner.value;    // new copy of a value token's text, up to its first 0 byte
inline int& yychar = kelvarin::the_scanner.lookahead;  // the parser's token read but not yet taken, or YYEMPTY
constexpr int YYEMPTY = NO_TOKEN;

// Returns the next token code, 0 at the end of input. yytext points at the
// token's text, NUL-terminated in place and valid until the next call; value
// tokens also set yylval to a new heap copy, which the caller releases.
int yylex();

// Resets the input to read from input_file: no data, the mode kept.
void yyrestart(FILE* input_file);

// The end-of-input hook: 1, no further input follows.
int yywrap();

// Reads the whole dump and writes one node element per row. Returns 0 when
// the input was a complete dump, 1 when it stopped at a syntax error (after
// one message on standard error).
int yyparse();

// Writes "error: <str> <yytext>" and a line feed to standard error.
void yyerror(const char* str);

// Writes msg and a line feed to standard error, flushes what was written to
// standard output, and ends the process with status 2.
[[noreturn]] void yy_fatal_error(const char* msg);

#endif
