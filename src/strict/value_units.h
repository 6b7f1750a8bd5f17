// How a tag value is measured: in units that a cut never splits, each with
// the weight it has for the reader. A unit is one of
//   - an entity reference kelvarin writes (&amp; &apos; &lt; &gt; &quot;),
//     which decodes to one byte;
//   - a numeric character reference (&#NNN; or &#xHH;) to a character XML
//     holds, which decodes to that character;
//   - a carriage return and line feed, which an XML reader turns into one
//     line feed (and, in an attribute value, into one space);
//   - a well-formed UTF-8 sequence of 2 to 4 bytes;
//   - any other single byte (ASCII, or a byte of invalid UTF-8).
// Weighed in bytes, a unit weighs what it decodes to, as the readers count
// against their 1024-byte limit. Weighed in characters, a unit weighs one,
// and a character outside the Basic Multilingual Plane two: the UTF-16 code
// units that JOSM counts against the 255-character editing limit (at least
// the characters the OSM API counts).
#ifndef KELVARIN_STRICT_VALUE_UNITS_H
#define KELVARIN_STRICT_VALUE_UNITS_H

#include <cstddef>
#include <cstring>

#include "utf8.h"

namespace kelvarin::strict {

// The longest numeric character reference taken as a unit. XML allows any
// number of leading zeros in one; a longer reference cannot be weighed
// within the bytes a reader looks ahead, so unit_at marks it (see Unit).
constexpr size_t REFERENCE_MAX_BYTES = 16;

// Bytes a unit can span: the longest numeric character reference.
constexpr size_t UNIT_MAX_BYTES = REFERENCE_MAX_BYTES;

enum class measure_kind { bytes, characters };

inline const char* unit_name(measure_kind m)
{
    return m == measure_kind::bytes ? "bytes" : "characters";
}

struct value_unit {
    unsigned len;     // encoded bytes; 0: a numeric character reference
                      // longer than REFERENCE_MAX_BYTES, not weighed
    unsigned weight;  // decoded bytes, or characters
};

// Length of the well-formed UTF-8 sequence starting at p (at most avail
// bytes), or 0 when there is none.
inline unsigned utf8_sequence(const unsigned char* p, size_t avail)
{
    utf8_step_result step = utf8_step(p, avail);
    return step.valid ? step.len : 0;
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

// The weight of a character, by its code point.
inline unsigned code_point_weight(unsigned long code, measure_kind m)
{
    if (m == measure_kind::characters)
        return code > 0xFFFF ? 2 : 1;
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Whether XML 1.0 holds the character: a reference to any other is not
// well-formed.
inline bool xml_char(unsigned long code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The numeric character reference at p (which holds "&#"): its unit; the
// single byte '&' when there is none; len 0 when its digits run on to
// REFERENCE_MAX_BYTES and may still end as one.
inline value_unit numeric_reference(const char* p, size_t avail, measure_kind m)
{
    bool hex = avail > 2 && p[2] == 'x';
    size_t first_digit = hex ? 3 : 2;
    size_t i = first_digit;
    unsigned long code = 0;  // stops growing past the last code point
    for (; i < avail && i < REFERENCE_MAX_BYTES; ++i) {
        char c = p[i];
        unsigned long d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        if (code <= 0x10FFFF)
            code = code * (hex ? 16 : 10) + d;
    }
    if (i == REFERENCE_MAX_BYTES)
        return code <= 0x10FFFF ? value_unit{0, 0} : value_unit{1, 1};
    if (i == first_digit || i == avail || p[i] != ';' || !xml_char(code))
        return {1, 1};
    return {static_cast<unsigned>(i + 1), code_point_weight(code, m)};
}

// The unit at p; avail >= 1 bytes are there (UNIT_MAX_BYTES unless the
// input ends sooner).
inline value_unit unit_at(const char* p, size_t avail, measure_kind m)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] < 0x80) {
        if (u[0] == '&') {
            if (unsigned len = entity_reference(p, avail))
                return {len, 1};
            if (avail >= 2 && p[1] == '#')
                return numeric_reference(p, avail, m);
        } else if (u[0] == '\r' && avail >= 2 && u[1] == '\n') {
            return {2, 1};
        }
        return {1, 1};
    }
    unsigned len = utf8_sequence(u, avail);
    if (len == 0)
        return {1, 1};
    if (m == measure_kind::bytes)
        return {len, len};
    return {len, len == 4 ? 2u : 1u};
}

}  // namespace kelvarin::strict

#endif
