#include "dump_scan.h"

namespace kelvarin::strict {

namespace {

constexpr repeated_byte_table make_repeated_bytes()
{
    repeated_byte_table t{};
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned char& b : t.of[c])
            b = static_cast<unsigned char>(c);
    return t;
}

}  // namespace

// In a file of its own: where the scans are compiled, its values are not
// known (see repeated()).
const repeated_byte_table repeated_bytes = make_repeated_bytes();

}  // namespace kelvarin::strict
