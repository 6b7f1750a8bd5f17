// The row action: one node element per row.
#ifndef KELVARIN_NODE_WRITER_H
#define KELVARIN_NODE_WRITER_H

#include "bug_row.h"

// Appends the row's node element to standard output's buffer, `text` and
// `nearby_place` escaped, the other values as they stand. When standard
// output is a terminal the element is written out at once. The values lie
// in the scanner's buffer, whose padding lets the escaper read whole blocks.
void write_node(const bug_row& row);

#endif
