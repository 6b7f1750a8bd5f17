// What a backslash and the ASCII byte after it stand for in a string of
// the dump, as the server reads it back.
#ifndef KELVARIN_STRICT_SQL_ESCAPE_H
#define KELVARIN_STRICT_SQL_ESCAPE_H

#include <cstdint>

namespace kelvarin::strict {

struct decoded_escape {
    char bytes[2];
    uint8_t len;
};

inline decoded_escape sql_escape(char e)
{
    switch (e) {
    case '0':
        return {{'\0'}, 1};
    case 'b':
        return {{'\b'}, 1};
    case 'n':
        return {{'\n'}, 1};
    case 'r':
        return {{'\r'}, 1};
    case 't':
        return {{'\t'}, 1};
    case 'Z':
        return {{'\x1A'}, 1};
    // Kept with their backslash, as the server keeps them (they are the
    // wildcards of LIKE).
    case '%':
    case '_':
        return {{'\\', e}, 2};
    default:
        return {{e}, 1};
    }
}

}  // namespace kelvarin::strict

#endif
