// The row action: one node element per row.
#ifndef KELVARIN_NODE_WRITER_H
#define KELVARIN_NODE_WRITER_H

#include <cstddef>

#include "bug_row.h"
#include "xml_escape.h"

namespace kelvarin {

// Appends the row's node element to standard output's buffer, `text` and
// `nearby_place` escaped, the other values as they stand. When standard
// output is a terminal the element is written out at once. The values are
// those the scanner holds for the row (held_values.h): in its input storage,
// in its side storage, or in a mapping set aside for the row; each has
// simd::PAD readable bytes after it, which lets the escaper read whole
// blocks. A node that the fast path began for the row (row.begun) is
// finished where it lies.
void write_node(const bug_row& row);

// An element larger than the output buffer is written piece by piece into
// the buffer, which goes out only when (nearly) full. An escaped value is
// taken in pieces of escape_piece(room) input bytes, the most whose escaped
// form surely fits the `room` free bytes ...
constexpr size_t escape_piece(size_t room)
{
    return (room - simd::PAD) / simd::ESCAPE_GROWTH;
}

// ... and the buffer is written out first when it has fewer free bytes than
// this (pieces of 64 input bytes at least).
constexpr size_t PIECE_MIN_ROOM = simd::ESCAPE_GROWTH * 64 + simd::PAD;

}  // namespace kelvarin

#endif
