// Reading UTF-8 as a strict reader does: a well-formed sequence is one
// character; anything else is replaced, one U+FFFD for each maximal
// subpart (the longest start of a sequence that could still have been
// well-formed), as Unicode recommends.
#ifndef KELVARIN_STRICT_UTF8_H
#define KELVARIN_STRICT_UTF8_H

#include <cstddef>

namespace kelvarin::strict {

struct utf8_step_result {
    unsigned len;  // bytes taken: the character, or the maximal subpart
    bool valid;
};

// The step at p, a byte of 0x80 or more, with avail >= 1 bytes there (4,
// unless the value ends sooner).
inline utf8_step_result utf8_step(const unsigned char* p, size_t avail)
{
    unsigned char c = p[0];
    unsigned len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return {1, false};
    }
    if (avail < 2 || p[1] < lo || p[1] > hi)
        return {1, false};
    for (unsigned i = 2; i < len; ++i)
        if (i >= avail || (p[i] & 0xC0) != 0x80)
            return {i, false};
    return {len, true};
}

// Whether the character of a valid step is one XML 1.0 cannot hold: U+FFFE
// and U+FFFF (the others outside its range are control bytes or not
// well-formed UTF-8).
inline bool xml_noncharacter(const unsigned char* p, unsigned len)
{
    return len == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF);
}

}  // namespace kelvarin::strict

#endif
