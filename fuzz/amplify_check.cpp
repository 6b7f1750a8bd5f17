/*
 * Runs a table of inputs with written-out results through expand and traps on the first mismatch;
 * small helpers build the repeat headers and the long expected strings.
 */
#include "amplify_check.h"

#include <string>

#include "amplify.h"

namespace amplify {
namespace {

std::string expanded(const std::string& in, size_t max_repeated = MAX_REPEATED)
{
    return expand(reinterpret_cast<const uint8_t*>(in.data()), in.size(), max_repeated);
}

std::string times(const std::string& s, size_t n)
{
    std::string out;
    for (size_t k = 0; k < n; ++k)
        out += s;
    return out;
}

// A repeat's four header bytes.
std::string rep(unsigned char count, unsigned char length)
{
    // Braces refuse to narrow an unsigned char variable to char, hence the casts; a list of chars
    // also keeps zero bytes in the string.
    return {static_cast<char>(MARKER[0]), static_cast<char>(MARKER[1]), static_cast<char>(count),
            static_cast<char>(length)};
}

}  // namespace

void check_cases()
{
    const std::string marker = rep(0, 0).substr(0, 2);
    // Clipping, in the last two cases: of 20, sixteen go to a, so b gets 4; 7 pays for two chunks
    // of 3, and the plain d costs nothing.
    struct {
        std::string in;
        std::string out;
        size_t max_repeated;
    } cases[] = {
        {"(1,'x');\n", "(1,'x');\n", MAX_REPEATED},
        {"'" + rep(0x02, 1) + "ab'", "'aaab'", MAX_REPEATED},          // 3 times
        {rep(0x1F, 2) + "xy", times("xy", 32), MAX_REPEATED},          // 16 << 1
        {rep(0x30, 1) + "z", times("z", 8), MAX_REPEATED},             // 1 << 3
        {rep(0x00, 4) + rep(0x01, 1) + "q", rep(0x01, 1) + "q", MAX_REPEATED},  // chunk taken as it is
        {rep(0x02, 5) + "ab", "ababab", MAX_REPEATED},                 // chunk cut short
        {rep(0x05, 0) + "k", "k", MAX_REPEATED},                       // empty chunk
        {"a" + marker + "\x05", "a" + marker + "\x05", MAX_REPEATED},  // header cut short
        {marker, marker, MAX_REPEATED},
        {rep(0x0F, 1) + "a" + rep(0x0F, 1) + "b", times("a", 16) + times("b", 4), 20},  // clipped
        {rep(0x0F, 3) + "abc" + "d", "abcabc" + std::string("d"), 7},  // whole chunks only
    };
    for (const auto& c : cases)
        if (expanded(c.in, c.max_repeated) != c.out)
            __builtin_trap();
    // The largest count byte gives (15 + 1) << 15 = 524288, which the default budget of 3145728
    // leaves unclipped.
    if (repeats(0xFF) != 524288 || expanded(rep(0xFF, 1) + "a").size() != 524288)
        __builtin_trap();
}

}  // namespace amplify
