/*
 * Turns raw input bytes into one line of quoted printable ASCII, going by length, so 0 bytes show
 * too.
 */
#include "excerpt.h"

#include <cstdio>

namespace kelvarin::strict {

std::string shown(const char* p, size_t n)
{
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, since 0xE9 in a signed char would widen to a negative int and print as
        // FFFFFFE9.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '\n') {
            s += "\\n";
        } else if (c == '\t') {
            s += "\\t";
        } else if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s + "\"";
}

}  // namespace kelvarin::strict
