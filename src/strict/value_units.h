// How a tag value is measured: in units that a cut never splits, each with
// the weight it has for the reader. A unit is one of
//   - an entity reference kelvarin writes (&amp; &apos; &lt; &gt; &quot;),
//     which decodes to one byte;
//   - a carriage return and line feed, which an XML reader turns into one
//     line feed (and, in an attribute value, into one space);
//   - a well-formed UTF-8 sequence of 2 to 4 bytes;
//   - any other single byte (ASCII, or a byte of invalid UTF-8).
// Weighed in bytes, a unit weighs what it decodes to, as the readers count
// against their 1024-byte limit. Weighed in characters, a unit weighs one,
// and a 4-byte sequence two: the UTF-16 code units that JOSM counts against
// the 255-character editing limit (at least the characters the OSM API
// counts).
#ifndef KELVARIN_STRICT_VALUE_UNITS_H
#define KELVARIN_STRICT_VALUE_UNITS_H

#include <cstddef>
#include <cstring>

namespace strict {

// Bytes a unit can span: the longest entity reference.
constexpr size_t UNIT_MAX_BYTES = 6;

enum class Measure { bytes, characters };

inline const char* unit_name(Measure m)
{
    return m == Measure::bytes ? "bytes" : "characters";
}

struct Unit {
    unsigned len;     // encoded bytes
    unsigned weight;  // decoded bytes, or characters
};

// Length of the well-formed UTF-8 sequence starting at p (at most avail
// bytes), or 0 when there is none.
inline unsigned utf8_sequence(const unsigned char* p, size_t avail)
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
            hi = 0x8F;
    } else {
        return 0;
    }
    if (avail < len || p[1] < lo || p[1] > hi)
        return 0;
    for (unsigned i = 2; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return len;
}

// Length of the entity reference at p (which holds '&'), or 0.
inline unsigned entity_reference(const char* p, size_t avail)
{
    static const struct {
        const char* text;
        unsigned len;
    } names[] = {{"&amp;", 5}, {"&apos;", 6}, {"&lt;", 4}, {"&gt;", 4}, {"&quot;", 6}};
    for (const auto& e : names)
        if (avail >= e.len && std::memcmp(p, e.text, e.len) == 0)
            return e.len;
    return 0;
}

// The unit at p; avail >= 1 bytes are there (UNIT_MAX_BYTES unless the
// input ends sooner).
inline Unit unit_at(const char* p, size_t avail, Measure m)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] < 0x80) {
        if (u[0] == '&') {
            if (unsigned len = entity_reference(p, avail))
                return {len, 1};
        } else if (u[0] == '\r' && avail >= 2 && u[1] == '\n') {
            return {2, 1};
        }
        return {1, 1};
    }
    unsigned len = utf8_sequence(u, avail);
    if (len == 0)
        return {1, 1};
    if (m == Measure::bytes)
        return {len, len};
    return {len, len == 4 ? 2u : 1u};
}

}  // namespace strict

#endif
