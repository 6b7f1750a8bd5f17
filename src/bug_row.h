// One row of the dump, as the parser hands it to the node writer.
#ifndef KELVARIN_BUG_ROW_H
#define KELVARIN_BUG_ROW_H

#include <cstddef>

// A value exactly as the scanner saw it: its bytes up to the first 0 byte,
// unconverted. The row borrows them; they are not NUL-terminated.
struct text_view {
    const char* s;
    size_t n;
};

struct bug_row {
    text_view id;            // NUMBER
    text_view lon;           // NUMBER
    text_view lat;           // NUMBER
    text_view text;          // STRING, escaped on output
    text_view type;          // NUMBER
    text_view last_changed;  // STRING
    text_view date_created;  // STRING
    text_view nearby_place;  // STRING, escaped on output
};

#endif
