// The dump scanner: splits standard input into tokens (codes in parser.h).
//
// Three modes: NORMAL outside quotes, IN_SQUOTE and IN_DQUOTE inside a
// string. The rules, each tried only in its mode:
//
//    1 NORMAL     the 110-byte statement head          INSERT
//    2 IN_SQUOTE  (\\.|[^'])*  the body, quotes excluded  STRING
//    3 IN_DQUOTE  (\\.|[^"])*                           DQSTRING
//    4 IN_SQUOTE  '                                    back to NORMAL
//    5 IN_DQUOTE  "                                    back to NORMAL
//    6 NORMAL     '                                    into IN_SQUOTE
//    7 NORMAL     "                                    into IN_DQUOTE
//    8-11 NORMAL  ( ) , ;                              LPAREN RPAREN COMMA SEMICOLON
//   12 NORMAL     -?[0-9]+(\.[0-9]+(e-?[0-9][0-9])?)?   NUMBER
//   13 NORMAL     line feed                            NEWLINE
//   14 NORMAL     one of : a c e p s                   STRAY
//   15 NORMAL     any other byte but a line feed       skipped
//
// The longest match wins, the lower rule on a tie; a head or number that
// cannot be completed backs up to the longest shorter match. No byte is
// rejected: bytes without meaning are skipped, and the parser reports what
// it cannot use. At the end of input, in any mode, the code is 0.
//
// Input is read lazily, in requests of at most 8192 bytes from a file or
// pipe and line by line from a terminal, into one buffer that grows only for
// a token longer than it. The data is followed by two 0 bytes, so matching
// needs no bound test per byte: a 0 byte is the end of the data only when it
// stands at yy_data_end.
#ifndef KELVARIN_FLEXER_H
#define KELVARIN_FLEXER_H

#include <cstddef>
#include <cstdio>

#include "block_ops.h"
#include "bug_row.h"
#include "parser.h"

// Scanner modes, held in yy_start.
enum { NORMAL = 0, IN_SQUOTE = 1, IN_DQUOTE = 2 };

// Buffer status.
enum { BUFFER_NEW = 0, BUFFER_ACTIVE = 1, BUFFER_END_PENDING = 2 };

struct yy_buffer_state {
    FILE* yy_input_file;     // the stream the buffer is filled from
    char* yy_ch_buf;         // yy_buf_size + 2 bytes of storage, then YY_PAD
    char* yy_buf_pos;        // where scanning resumes; the storage start after a reset
    size_t yy_buf_size;      // capacity for data; the two end markers come on top
    size_t yy_n_chars;       // valid data bytes
    int yy_is_interactive;   // 1: the stream is a terminal, read line by line
    int yy_buffer_status;    // BUFFER_NEW, BUFFER_ACTIVE or BUFFER_END_PENDING
};
typedef yy_buffer_state* YY_BUFFER_STATE;

constexpr size_t YY_BUF_SIZE = 16384;   // initial capacity
constexpr size_t YY_READ_SIZE = 8192;   // largest read request
// Bytes of zeroed padding after the end markers, so that block searches
// may read a whole block from any position in the data.
constexpr size_t YY_PAD = BLOCK_PAD;

extern FILE* yyin;
extern FILE* yyout;   // set to standard output, never written
extern int yy_init;   // 0 until the first yylex has set up the scanner
extern int yy_start;  // the mode
extern YY_BUFFER_STATE* yy_buffer_stack;  // one slot: the current buffer
extern char* yy_c_buf_p;    // scan position: where the next match starts
extern size_t yy_n_chars;   // valid data bytes in the current buffer
extern char* yy_data_end;   // yy_ch_buf + yy_n_chars: the first end marker

extern char* yytext;    // current token text, inside the buffer
extern size_t yyleng;   // its length, 0 bytes included
extern char* yylval;    // new copy of a NUMBER, STRING or DQSTRING text, up to its first 0 byte

// Length of the last NUMBER, STRING or DQSTRING value: yyleng, or less when
// the text holds a 0 byte. Set for every value token, by yylex and yy_scan.
extern size_t yy_value_len;

// Start of bytes that a refill must keep besides the token in progress, or
// nullptr. The parser pins a row here while it reads the row, so the row's
// values stay in the buffer; a refill moves them along with the token.
extern char* yy_pin;

// Returns the next token code, 0 at the end of input. yytext points at the
// token's text, NUL-terminated in place and valid until the next call; value
// tokens also set yylval to a new heap copy, which the caller releases.
int yylex();

// As yylex, but leaves yytext unterminated and makes no copy: the value is
// yytext[0, yy_value_len). The parser's way to the tokens.
int yy_scan();

// Matches a whole row, LPAREN to RPAREN, at the scan position when it is
// written tightly (no byte between tokens, no 0 byte) and already in the
// buffer, without reading; fills r with views into the buffer and leaves
// yytext at the RPAREN. False, with nothing changed, for anything else,
// which yy_scan then takes token by token. The mode must be NORMAL.
bool yy_match_row(bug_row* r);

// yy_scan with a shortcut for a one-byte punctuation token at the scan
// position in NORMAL mode: the byte decides it, nothing is read.
inline int yy_scan_quick()
{
    if (yy_init && yy_start == NORMAL) {
        int code;
        switch (*yy_c_buf_p) {
        case ',': code = COMMA; break;
        case ';': code = SEMICOLON; break;
        case '(': code = LPAREN; break;
        case ')': code = RPAREN; break;
        case '\n': code = NEWLINE; break;
        default: return yy_scan();
        }
        yytext = yy_c_buf_p++;
        yyleng = 1;
        return code;
    }
    return yy_scan();
}

// Resets the current buffer to read from input_file.
void yyrestart(FILE* input_file);

// Writes msg and a line feed to standard error, flushes what was written to
// standard output, and ends the process with status 2.
[[noreturn]] void yy_fatal_error(const char* msg);

// The block read of non-terminal input, with fread's contract; fread by
// default. Tests replace it to feed chosen read sizes or to fail.
extern size_t (*yy_fread_hook)(void* buf, size_t size, size_t count, FILE* in);

// Test support: forgets all scanner state and releases its buffer, so that
// the next yylex starts as the first one of a process does.
void yy_scanner_reset();

#endif
