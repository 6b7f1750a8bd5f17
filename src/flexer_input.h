// The scanner's input layer, shared by its matchers: set-up, the one
// refill point, and the byte that yylex holds while it terminates yytext.
#ifndef KELVARIN_FLEXER_INPUT_H
#define KELVARIN_FLEXER_INPUT_H

#include "flexer.h"

// Set-up on the first call of the scanner: mode NORMAL, standard streams,
// the buffer stack and the buffer; nothing is read.
void yy_set_up();

// The data is used up at yy_data_end: carry the token in progress (from
// yy_pin when a row is pinned) to the front of the storage and read more
// after it. Returns false when nothing more was read: the end of input,
// which decides the match in progress like a byte that no rule can take.
bool yy_refill();

// Where yylex put the 0 that terminates yytext, and the byte it covered;
// yy_hold_pos is nullptr when nothing is held.
extern char* yy_hold_pos;
extern char yy_hold_char;

inline bool is_digit(int c)
{
    return static_cast<unsigned>(c - '0') < 10;
}

#endif
