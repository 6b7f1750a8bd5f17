// What an OSM reader takes for a node's id, its coordinates and its
// timestamp, and how a value from the dump is put into that form. Both
// modes of kelvarin-strict hold their values to these rules.
//
// Numbers are handled as decimal text, never as binary floating point, so
// that a coordinate is compared and written exactly. The work and memory
// for a value are bounded by its length and nothing else: an exponent of any
// length saturates, and of the digits only the few that can reach the output
// are kept.
#ifndef KELVARIN_STRICT_VALUE_RULES_H
#define KELVARIN_STRICT_VALUE_RULES_H

#include <cstddef>
#include <cstdint>

namespace kelvarin::strict {

// A value rewritten for the output (not terminated).
struct plain_decimal {
    char text[64];
    size_t len;
};

// Fraction digits of a coordinate that an OSM reader takes; osmium refuses
// a coordinate with more.
constexpr unsigned COORDINATE_FRACTION_DIGITS = 24;

enum class coordinate_kind {
    ok,             // written exactly
    shortened,      // written with the fraction digits past the 24th dropped
    not_a_number,   // not in the number form below
    off_the_globe,  // its magnitude is over the bound
};

// A coordinate read in pieces: text of the form
//   [+-]?(digits[.digits*]|.digits)([eE][+-]?digits)?
// with no blanks, fed in any number of pieces.
class coordinate_reading {
public:
    void feed(const char* p, size_t n);

    // The value read so far, as a plain decimal: an optional '-', the
    // integer digits without leading zeros (at least "0"), and a '.' and
    // the fraction without trailing zeros if any fraction remains; never
    // "-0". `bound` (90 or 180) is compared exactly with the magnitude.
    // Writes out only for ok and shortened.
    coordinate_kind finish(unsigned bound, plain_decimal& out) const;

private:
    enum class number_part { start, sign, integer, point, fraction, exponent_start, exponent_sign, exponent, bad };

    void mantissa_digit(char c, bool integer);

    // The first significant digits kept: those down to the last fraction
    // digit written when the first is at most in the hundreds (which a
    // value on the globe needs): 3 + 24.
    static constexpr unsigned KEPT = 3 + COORDINATE_FRACTION_DIGITS;

    number_part part_ = number_part::start;
    bool negative_ = false;
    bool exponent_negative_ = false;
    bool nonzero_seen_ = false;
    bool nonzero_past_kept_ = false;  // a nonzero digit after the kept ones
    // Counts of bytes read, far below any wrap.
    uint64_t integer_digits_ = 0;
    uint64_t leading_zeros_ = 0;  // mantissa digits before the first nonzero one
    uint64_t exponent_ = 0;       // its magnitude, saturated
    char kept_[KEPT];
    unsigned kept_len_ = 0;
};

// Rewrites [p, p + n), a coordinate in the form above, as a plain decimal
// (see coordinate_reading::finish); `bound` is 90 or 180.
coordinate_kind plain_coordinate(const char* p, size_t n, unsigned bound, plain_decimal& out);

// An id read in pieces: digits only, at least one, value 1 to
// 9223372036854775807 (what an OSM reader's signed 64-bit id holds).
class id_reading {
public:
    void feed(const char* p, size_t n);

    // Writes the id without leading zeros to out when it is one.
    bool finish(plain_decimal& out) const;

private:
    static constexpr unsigned MAX_DIGITS = 19;

    bool bad_ = false;
    bool any_ = false;
    char digits_[MAX_DIGITS];
    unsigned len_ = 0;
    bool too_long_ = false;
};

// [p, p + n) is digits only, value 1..9223372036854775807; writes it without
// leading zeros to out.
bool positive_id(const char* p, size_t n, plain_decimal& out);

// The OSM form of a timestamp, YYYY-MM-DDTHH:MM:SSZ.
constexpr size_t ISO_TIMESTAMP_LEN = 20;

// [p, p + n) is "YYYY-MM-DD HH:MM:SS", optionally followed by '.' and 1 to
// 6 digits (dropped), a real calendar date and time from
// 1970-01-01 00:00:01 to 2106-02-07 06:28:15: the seconds since the epoch
// that an OSM reader's unsigned 32-bit timestamp holds (0 being its "no
// timestamp"). Writes the OSM form (ISO_TIMESTAMP_LEN bytes, no terminator)
// to iso.
bool iso_timestamp(const char* p, size_t n, char* iso);

}  // namespace kelvarin::strict

#endif
