// The rules for ids, coordinates and timestamps: each function against a
// table of the values that decide, a coordinate also fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "value_rules.h"

namespace {

using strict::Coordinate;

const char* name(Coordinate c)
{
    switch (c) {
    case Coordinate::ok:
        return "ok";
    case Coordinate::shortened:
        return "shortened";
    case Coordinate::not_a_number:
        return "not_a_number";
    case Coordinate::off_the_globe:
        return "off_the_globe";
    }
    return "?";
}

struct CoordinateCase {
    std::string in;
    unsigned bound;
    Coordinate want;
    std::string out;  // for ok and shortened
};

const std::string DIGITS_25 = "0.1234567890123456789012345";

const CoordinateCase COORDINATES[] = {
    // Plain forms.
    {"50.120203", 90, Coordinate::ok, "50.120203"},
    {"-8.7433327", 180, Coordinate::ok, "-8.7433327"},
    {"+3", 90, Coordinate::ok, "3"},
    {".5", 90, Coordinate::ok, "0.5"},
    {"-.5", 90, Coordinate::ok, "-0.5"},
    {"5.", 90, Coordinate::ok, "5"},
    {"0", 90, Coordinate::ok, "0"},
    {"-0.0", 90, Coordinate::ok, "0"},
    {"-0", 180, Coordinate::ok, "0"},
    {"0007.2500", 90, Coordinate::ok, "7.25"},
    {"000.000", 90, Coordinate::ok, "0"},
    // Exponent forms, the point moved exactly.
    {"1e-20", 90, Coordinate::ok, "0.00000000000000000001"},
    {"-2.5e-20", 180, Coordinate::ok, "-0.000000000000000000025"},
    {"1.5e-05", 90, Coordinate::ok, "0.000015"},
    {"1.5E+05", 180, Coordinate::off_the_globe, ""},
    {"1.5E+01", 180, Coordinate::ok, "15"},
    {"0.0009E5", 180, Coordinate::ok, "90"},
    {"9000e-2", 90, Coordinate::ok, "90"},
    {"12345e-3", 90, Coordinate::ok, "12.345"},
    {"0e99999999999999999999", 90, Coordinate::ok, "0"},
    {"1e99999999999999999999", 180, Coordinate::off_the_globe, ""},
    {"1e-99999999999999999999", 90, Coordinate::shortened, "0"},
    {"-1e-99999999999999999999", 90, Coordinate::shortened, "0"},
    {"1e-24", 90, Coordinate::ok, "0.000000000000000000000001"},
    {"1e-25", 90, Coordinate::shortened, "0"},
    {"-1.5e-24", 90, Coordinate::shortened, "-0.000000000000000000000001"},
    // The bounds, compared exactly.
    {"90", 90, Coordinate::ok, "90"},
    {"90.0000000", 90, Coordinate::ok, "90"},
    {"-90", 90, Coordinate::ok, "-90"},
    {"90.0000001", 90, Coordinate::off_the_globe, ""},
    {"90.00000000000000000000000000001", 90, Coordinate::off_the_globe, ""},
    {"-180", 180, Coordinate::ok, "-180"},
    {"180.0", 180, Coordinate::ok, "180"},
    {"180.000000000000000000000000000000001", 180, Coordinate::off_the_globe, ""},
    {"214.75", 180, Coordinate::off_the_globe, ""},
    {"100", 90, Coordinate::off_the_globe, ""},
    {"1000", 180, Coordinate::off_the_globe, ""},
    {"0000000000000000000000000000000000000000179.9", 180, Coordinate::ok, "179.9"},
    // More than 24 fraction digits: the rest dropped.
    {DIGITS_25, 90, Coordinate::shortened, "0.123456789012345678901234"},
    {"0.1234567890123456789012340", 90, Coordinate::ok, "0.123456789012345678901234"},
    {"0.1000000000000000000000001", 90, Coordinate::shortened, "0.1"},
    {"-0.0000000000000000000000009", 90, Coordinate::shortened, "0"},
    {"89.99999999999999999999999999999", 90, Coordinate::shortened, "89.999999999999999999999999"},
    {"123.4567890123456789012345678901234567890", 180, Coordinate::shortened,
     "123.456789012345678901234567"},
    // Not numbers.
    {"", 90, Coordinate::not_a_number, ""},
    {"-", 90, Coordinate::not_a_number, ""},
    {".", 90, Coordinate::not_a_number, ""},
    {"-.", 90, Coordinate::not_a_number, ""},
    {".e5", 90, Coordinate::not_a_number, ""},
    {"1e", 90, Coordinate::not_a_number, ""},
    {"1e+", 90, Coordinate::not_a_number, ""},
    {"1e5.5", 90, Coordinate::not_a_number, ""},
    {"1.2.3", 90, Coordinate::not_a_number, ""},
    {"--1", 90, Coordinate::not_a_number, ""},
    {"+-1", 90, Coordinate::not_a_number, ""},
    {" 1", 90, Coordinate::not_a_number, ""},
    {"1 ", 90, Coordinate::not_a_number, ""},
    {"0x10", 90, Coordinate::not_a_number, ""},
    {"NaN", 90, Coordinate::not_a_number, ""},
    {"inf", 90, Coordinate::not_a_number, ""},
    {"1,5", 90, Coordinate::not_a_number, ""},
    {"12'", 90, Coordinate::not_a_number, ""},
    {std::string("1\0", 2), 90, Coordinate::not_a_number, ""},
};

TEST(StrictValueRules, PlainCoordinate)
{
    for (const CoordinateCase& c : COORDINATES) {
        strict::PlainDecimal out{};
        Coordinate got = strict::plain_coordinate(c.in.data(), c.in.size(), c.bound, out);
        EXPECT_STREQ(name(got), name(c.want)) << c.in;
        if (got == c.want && (got == Coordinate::ok || got == Coordinate::shortened)) {
            EXPECT_EQ(std::string(out.text, out.len), c.out) << c.in;
        }
    }
}

// The document's reader feeds a long value in pieces: where they end must
// not change the result.
TEST(StrictValueRules, CoordinateInPieces)
{
    for (const CoordinateCase& c : COORDINATES) {
        for (size_t split = 0; split <= c.in.size(); ++split) {
            strict::CoordinateReader reader;
            reader.feed(c.in.data(), split);
            reader.feed(c.in.data() + split, c.in.size() - split);
            strict::PlainDecimal out{};
            Coordinate got = reader.finish(c.bound, out);
            ASSERT_STREQ(name(got), name(c.want)) << c.in << " split at " << split;
            if (got == Coordinate::ok || got == Coordinate::shortened) {
                ASSERT_EQ(std::string(out.text, out.len), c.out) << c.in << " split at " << split;
            }
        }
    }
}

// A million digits cost a pass over them, and the digits far from the point
// still decide.
TEST(StrictValueRules, LongCoordinates)
{
    strict::PlainDecimal out{};
    std::string zeros(1000000, '0');
    std::string tiny = "0." + zeros + "1";
    EXPECT_EQ(strict::plain_coordinate(tiny.data(), tiny.size(), 90, out), Coordinate::shortened);
    EXPECT_EQ(std::string(out.text, out.len), "0");
    std::string back = tiny + "e1000001";
    EXPECT_EQ(strict::plain_coordinate(back.data(), back.size(), 90, out), Coordinate::ok);
    EXPECT_EQ(std::string(out.text, out.len), "1");
    std::string huge = "1" + zeros;
    EXPECT_EQ(strict::plain_coordinate(huge.data(), huge.size(), 180, out), Coordinate::off_the_globe);
    std::string bound_then_digit = "90." + zeros + "1";
    EXPECT_EQ(strict::plain_coordinate(bound_then_digit.data(), bound_then_digit.size(), 90, out),
              Coordinate::off_the_globe);
    std::string padded = zeros + "45." + zeros;
    EXPECT_EQ(strict::plain_coordinate(padded.data(), padded.size(), 90, out), Coordinate::ok);
    EXPECT_EQ(std::string(out.text, out.len), "45");
}

TEST(StrictValueRules, PositiveId)
{
    struct Case {
        std::string in;
        const char* out;  // nullptr: not an id
    } cases[] = {
        {"1", "1"},
        {"007", "7"},
        {"9223372036854775807", "9223372036854775807"},
        {"0009223372036854775807", "9223372036854775807"},
        {"9223372036854775808", nullptr},
        {"10000000000000000000", nullptr},
        {"99999999999999999999", nullptr},
        {"0", nullptr},
        {"000", nullptr},
        {"", nullptr},
        {"1.5", nullptr},
        {"-1", nullptr},
        {"+1", nullptr},
        {"1e3", nullptr},
        {" 1", nullptr},
        {"12'", nullptr},
        {std::string(100000, '0') + "42", "42"},
    };
    for (const Case& c : cases) {
        strict::PlainDecimal out{};
        bool got = strict::positive_id(c.in.data(), c.in.size(), out);
        EXPECT_EQ(got, c.out != nullptr) << c.in.substr(0, 30);
        if (got && c.out) {
            EXPECT_EQ(std::string(out.text, out.len), c.out);
        }
    }
}

TEST(StrictValueRules, IsoTimestamp)
{
    struct Case {
        std::string in;
        const char* iso;  // nullptr: no timestamp
    } cases[] = {
        {"2009-05-30 16:34:30", "2009-05-30T16:34:30Z"},
        {"0000-00-00 00:00:00", nullptr},
        {"2009-13-45 25:61:61", nullptr},
        {"2009-00-10 10:00:00", nullptr},
        {"2009-04-31 10:00:00", nullptr},
        {"2009-04-30 24:00:00", nullptr},
        {"2009-04-30 23:60:00", nullptr},
        {"2009-04-30 23:59:60", nullptr},
        {"2009-04-30 23:59:59", "2009-04-30T23:59:59Z"},
        // February the 29th on leap and common years.
        {"2008-02-29 12:00:00", "2008-02-29T12:00:00Z"},
        {"2009-02-29 12:00:00", nullptr},
        {"2000-02-29 12:00:00", "2000-02-29T12:00:00Z"},
        {"1900-02-29 12:00:00", nullptr},
        {"2100-02-29 12:00:00", nullptr},
        {"2100-02-28 12:00:00", "2100-02-28T12:00:00Z"},
        // The range of an unsigned 32-bit count of seconds, 0 excluded.
        {"1970-01-01 00:00:00", nullptr},
        {"1970-01-01 00:00:01", "1970-01-01T00:00:01Z"},
        {"1969-12-31 23:59:59", nullptr},
        {"2106-02-07 06:28:15", "2106-02-07T06:28:15Z"},
        {"2106-02-07 06:28:16", nullptr},
        {"2106-02-08 00:00:00", nullptr},
        {"2107-01-01 00:00:00", nullptr},
        {"9999-12-31 23:59:59", nullptr},
        // Fractions of a second, dropped.
        {"2009-05-30 16:34:30.5", "2009-05-30T16:34:30Z"},
        {"2009-05-30 16:34:30.123456", "2009-05-30T16:34:30Z"},
        {"2106-02-07 06:28:15.999999", "2106-02-07T06:28:15Z"},
        {"2009-05-30 16:34:30.1234567", nullptr},
        {"2009-05-30 16:34:30.", nullptr},
        {"2009-05-30 16:34:30.12a", nullptr},
        // Other shapes.
        {"2009-05-30 16:34:30 ", nullptr},
        {"2009-05-30 16:34:30Z", nullptr},
        {"2009-05-30T16:34:30", nullptr},
        {"2009-05-30T16:34:30Z", nullptr},
        {"2009-05-30 16:34", nullptr},
        {"2009-5-30 16:34:30", nullptr},
        {" 2009-05-30 16:34:3", nullptr},
        {"2009-05-30 16:34:3a", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char iso[strict::ISO_TIMESTAMP_LEN];
        bool got = strict::iso_timestamp(c.in.data(), c.in.size(), iso);
        EXPECT_EQ(got, c.iso != nullptr) << c.in;
        if (got && c.iso) {
            EXPECT_EQ(std::string(iso, sizeof iso), c.iso) << c.in;
        }
    }
}

}  // namespace
