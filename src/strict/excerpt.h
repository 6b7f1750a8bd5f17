// Bytes of the input as a message shows them.
#ifndef KELVARIN_STRICT_EXCERPT_H
#define KELVARIN_STRICT_EXCERPT_H

#include <cstddef>
#include <string>

namespace kelvarin::strict {

// Bytes of the input shown after "found" in a message.
constexpr size_t EXCERPT = 24;

// In double quotes: printable ASCII as it is, line feeds and tabs as \n and
// \t, quotes and backslashes after a backslash, other bytes as \xFF.
std::string shown(const char* p, size_t n);

}  // namespace kelvarin::strict

#endif
