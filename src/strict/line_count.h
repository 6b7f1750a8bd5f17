// Line feeds in a byte range: the input's line number, counted only for the
// bytes that leave the input buffer, so that a message can name the line.
#ifndef KELVARIN_STRICT_LINE_COUNT_H
#define KELVARIN_STRICT_LINE_COUNT_H

#include <cstddef>
#include <cstdint>

namespace kelvarin::strict {

uint64_t count_line_feeds(const char* p, const char* end);

}  // namespace kelvarin::strict

#endif
