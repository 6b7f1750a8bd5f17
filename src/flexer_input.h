// The scanner's input: one buffer, filled lazily from yyin (requests of at
// most 8192 bytes from a file or pipe, a terminal line by line), and all the
// scanner's state that lives from one token to the next, in one struct.
//
// The buffer's layout, which the matchers rely on:
//
//   buf ............ data_end [0][0] [simd::PAD zero bytes] ... buf + size + 2 + PAD
//
// data_end is the first of two 0 end markers; the zeroed padding after them
// lets block loads start anywhere in the data. A 0 byte is the end of the
// data only where it stands at data_end; before it, it is data.
//
// At a refill only the token in progress (from yytext) is carried to the
// front, and only when it is not there yet; reads then ask for the room
// beside it. The values of a row the parser holds in the buffer are copied
// out to side storage first (see yy_hold), so that nothing else is kept.
//
// The invariant of held values: every value the parser holds points into
// live storage, with at least simd::PAD readable bytes after its last byte,
// at every refill, growth, set-aside and release. That holds for empty
// values too: no byte of theirs is read, but the blocks after them are.
// The live storages are the buffer (before data_end), the side storage and
// the storage set aside. Checked builds (src/checked.h) check it after each
// refill and before any storage is given back or its contents move.
#ifndef KELVARIN_FLEXER_INPUT_H
#define KELVARIN_FLEXER_INPUT_H

#include <cstddef>
#include <cstdio>

#include "bug_row.h"

constexpr size_t YY_BUF_SIZE = 16384;   // capacity for data at creation
constexpr size_t YY_READ_SIZE = 8192;   // largest read request

struct yy_scanner_state {
    char* buf = nullptr;        // storage: size data bytes, 2 end markers, padding
    size_t size = 0;            // capacity for data; grows by doubling, never shrinks
    bool mapped = false;        // buf is a mapping of its own, not from the heap
    char* data_end = nullptr;   // the first end marker
    char* pos = nullptr;        // where the next match starts
    bool interactive = false;   // yyin is a terminal: read line by line
    bool end_pending = false;   // a read found the end with a token under way: read no more
    bool set_up = false;        // the first call has set up the scanner

    char* hold_pos = nullptr;   // where yylex put the 0 that terminates yytext
    char hold_char = 0;         // the byte it covers

    text_view* held = nullptr;  // the parser's values that may lie in the buffer
    size_t held_count = 0;
    char* side = nullptr;       // their copies once a refill has moved them out
    size_t side_used = 0;
    size_t side_size = 0;
    char* set_aside = nullptr;  // or the large storage they lie in, kept as it was
    size_t set_aside_bytes = 0;
};
extern yy_scanner_state yy;

extern FILE* yyin;  // the input stream; standard input unless set before the first call

// Set-up on the first call of the scanner: mode NORMAL, yyin, the buffer;
// nothing is read.
void yy_set_up();

// The one refill point. The data is used up at data_end: carry the token in
// progress (from yytext) to the front of the storage, copy the held values
// out, and read more after the token. Returns false when nothing more came:
// the end of input, which decides the match in progress like a byte that no
// rule can take. yytext and yy.pos move with the token.
bool yy_refill();

// Tells the scanner that the first `count` of `values` are the parser's and
// may point into the buffer: a refill copies them out of it and repoints
// them (or, for large ones, sets the storage they lie in aside), so they
// stay valid until the next call with other values. A call with a count of
// 0 gives the side storage back for the next row.
void yy_release_set_aside();
inline void yy_hold(text_view* values, size_t count)
{
    yy.held = values;
    yy.held_count = count;
    if (count == 0) {
        yy.side_used = 0;
        if (yy.set_aside)
            yy_release_set_aside();
    }
}

// Resets the buffer to read from input_file: no data, the mode kept.
void yyrestart(FILE* input_file);

// Writes msg and a line feed to standard error, flushes what was written to
// standard output, and ends the process with status 2.
[[noreturn]] void yy_fatal_error(const char* msg);

// The block read of non-terminal input, with fread's contract; fread by
// default. Tests replace it to feed chosen read sizes or to fail.
extern size_t (*yy_fread_hook)(void* buf, size_t size, size_t count, FILE* in);

// Test support: forgets all scanner state and releases its storage, so that
// the next call starts as the first one of a process does.
void yy_scanner_reset();

#endif
