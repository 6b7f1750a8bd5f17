// The rules for ids, coordinates and timestamps: each function against a
// table of the values that decide, a coordinate also fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "src/strict/value_rules.h"

using namespace kelvarin;

namespace {

using strict::coordinate_kind;

// Gives the kind as a word, so that EXPECT_STREQ can compare results by content and a failed check
// shows "shortened" against "ok" rather than two enum values.
const char* name(coordinate_kind c)
{
    switch (c) {
    case coordinate_kind::ok:
        return "ok";
    case coordinate_kind::shortened:
        return "shortened";
    case coordinate_kind::not_a_number:
        return "not_a_number";
    case coordinate_kind::off_the_globe:
        return "off_the_globe";
    }
    // Reached when the value is none of the four kinds above. The text matches none of their
    // names, so such a result fails a comparison instead of passing for a kind.
    return "?";
}

// One row of the coordinate tables. The kind is compared for each row, the text just for ok and
// shortened, so rows that expect a refusal leave it empty.
struct CoordinateCase {
    std::string in;
    // The largest absolute value in degrees, 90 or 180 in these tables. The bound itself belongs
    // to the range: "90" and "-90" are ok under 90, "90.0000001" is off_the_globe.
    unsigned bound;
    coordinate_kind want;
    std::string out;  // for ok and shortened
};

// One fraction digit more than the 24 that are kept: the final 5 is dropped, and as it is not zero
// the result is shortened. It has to stand before COORDINATES, whose initialisation copies it.
const std::string DIGITS_25 = "0.1234567890123456789012345";

// Shared by the whole-value test and the split test. The exponent is applied before digits are
// counted: "1e-24" puts its 1 on the 24th place and is ok, "1e-25" puts it one further and becomes
// a shortened "0". A value that ends up as zero loses its minus sign, while "-1.5e-24" keeps it
// because the 1 survives. The row with a 0 byte gives its length explicitly; built from the
// literal alone, the string would end at "1" and be a valid number.
const CoordinateCase COORDINATES[] = {
    // Plain forms.
    {"50.120203", 90, coordinate_kind::ok, "50.120203"},
    {"-8.7433327", 180, coordinate_kind::ok, "-8.7433327"},
    {"+3", 90, coordinate_kind::ok, "3"},
    {".5", 90, coordinate_kind::ok, "0.5"},
    {"-.5", 90, coordinate_kind::ok, "-0.5"},
    {"5.", 90, coordinate_kind::ok, "5"},
    {"0", 90, coordinate_kind::ok, "0"},
    {"-0.0", 90, coordinate_kind::ok, "0"},
    {"-0", 180, coordinate_kind::ok, "0"},
    {"0007.2500", 90, coordinate_kind::ok, "7.25"},
    {"000.000", 90, coordinate_kind::ok, "0"},
    // Exponent forms, the point moved exactly.
    {"1e-20", 90, coordinate_kind::ok, "0.00000000000000000001"},
    {"-2.5e-20", 180, coordinate_kind::ok, "-0.000000000000000000025"},
    {"1.5e-05", 90, coordinate_kind::ok, "0.000015"},
    {"1.5E+05", 180, coordinate_kind::off_the_globe, ""},
    {"1.5E+01", 180, coordinate_kind::ok, "15"},
    {"0.0009E5", 180, coordinate_kind::ok, "90"},
    {"9000e-2", 90, coordinate_kind::ok, "90"},
    {"12345e-3", 90, coordinate_kind::ok, "12.345"},
    {"0e99999999999999999999", 90, coordinate_kind::ok, "0"},
    {"1e99999999999999999999", 180, coordinate_kind::off_the_globe, ""},
    {"1e-99999999999999999999", 90, coordinate_kind::shortened, "0"},
    {"-1e-99999999999999999999", 90, coordinate_kind::shortened, "0"},
    {"1e-24", 90, coordinate_kind::ok, "0.000000000000000000000001"},
    {"1e-25", 90, coordinate_kind::shortened, "0"},
    {"-1.5e-24", 90, coordinate_kind::shortened, "-0.000000000000000000000001"},
    // The bounds, compared exactly.
    {"90", 90, coordinate_kind::ok, "90"},
    {"90.0000000", 90, coordinate_kind::ok, "90"},
    {"-90", 90, coordinate_kind::ok, "-90"},
    {"90.0000001", 90, coordinate_kind::off_the_globe, ""},
    {"90.00000000000000000000000000001", 90, coordinate_kind::off_the_globe, ""},
    {"-180", 180, coordinate_kind::ok, "-180"},
    {"180.0", 180, coordinate_kind::ok, "180"},
    {"180.000000000000000000000000000000001", 180, coordinate_kind::off_the_globe, ""},
    {"214.75", 180, coordinate_kind::off_the_globe, ""},
    {"100", 90, coordinate_kind::off_the_globe, ""},
    {"1000", 180, coordinate_kind::off_the_globe, ""},
    {"0000000000000000000000000000000000000000179.9", 180, coordinate_kind::ok, "179.9"},
    // More than 24 fraction digits: the rest dropped.
    {DIGITS_25, 90, coordinate_kind::shortened, "0.123456789012345678901234"},
    {"0.1234567890123456789012340", 90, coordinate_kind::ok, "0.123456789012345678901234"},
    {"0.1000000000000000000000001", 90, coordinate_kind::shortened, "0.1"},
    {"-0.0000000000000000000000009", 90, coordinate_kind::shortened, "0"},
    {"89.99999999999999999999999999999", 90, coordinate_kind::shortened, "89.999999999999999999999999"},
    {"123.4567890123456789012345678901234567890", 180, coordinate_kind::shortened,
     "123.456789012345678901234567"},
    // Not numbers.
    {"", 90, coordinate_kind::not_a_number, ""},
    {"-", 90, coordinate_kind::not_a_number, ""},
    {".", 90, coordinate_kind::not_a_number, ""},
    {"-.", 90, coordinate_kind::not_a_number, ""},
    {".e5", 90, coordinate_kind::not_a_number, ""},
    {"1e", 90, coordinate_kind::not_a_number, ""},
    {"1e+", 90, coordinate_kind::not_a_number, ""},
    {"1e5.5", 90, coordinate_kind::not_a_number, ""},
    {"1.2.3", 90, coordinate_kind::not_a_number, ""},
    {"--1", 90, coordinate_kind::not_a_number, ""},
    {"+-1", 90, coordinate_kind::not_a_number, ""},
    {" 1", 90, coordinate_kind::not_a_number, ""},
    {"1 ", 90, coordinate_kind::not_a_number, ""},
    {"0x10", 90, coordinate_kind::not_a_number, ""},
    {"NaN", 90, coordinate_kind::not_a_number, ""},
    {"inf", 90, coordinate_kind::not_a_number, ""},
    {"1,5", 90, coordinate_kind::not_a_number, ""},
    {"12'", 90, coordinate_kind::not_a_number, ""},
    {std::string("1\0", 2), 90, coordinate_kind::not_a_number, ""},
};

TEST(StrictValueRules, PlainCoordinate)
{
    for (const CoordinateCase& c : COORDINATES) {
        strict::plain_decimal out{};
        coordinate_kind got = strict::plain_coordinate(c.in.data(), c.in.size(), c.bound, out);
        EXPECT_STREQ(name(got), name(c.want)) << c.in;
        // The text is worth comparing once the kind is right and is one that has a text. A wrong
        // kind was already reported above, and the loop goes on to the next row.
        if (got == c.want && (got == coordinate_kind::ok || got == coordinate_kind::shortened)) {
            EXPECT_EQ(std::string(out.text, out.len), c.out) << c.in;
        }
    }
}

// The document's reader feeds a long value in pieces: where they end must
// not change the result.
TEST(StrictValueRules, CoordinateInPieces)
{
    for (const CoordinateCase& c : COORDINATES) {
        // Both ends are included, so each value is also fed with an empty first piece and with an
        // empty second one. The empty value gets two empty pieces and must still come out as
        // not_a_number.
        for (size_t split = 0; split <= c.in.size(); ++split) {
            // The reading gathers state over its feeds, so each split needs a fresh one; finish
            // comes once, after the last piece.
            strict::coordinate_reading reader;
            reader.feed(c.in.data(), split);
            reader.feed(c.in.data() + split, c.in.size() - split);
            strict::plain_decimal out{};
            coordinate_kind got = reader.finish(c.bound, out);
            ASSERT_STREQ(name(got), name(c.want)) << c.in << " split at " << split;
            // There is no need to compare got with the wanted kind here: ASSERT_STREQ leaves the
            // test when they differ.
            if (got == coordinate_kind::ok || got == coordinate_kind::shortened) {
                ASSERT_EQ(std::string(out.text, out.len), c.out) << c.in << " split at " << split;
            }
        }
    }
}

// A million digits cost a pass over them, and the digits far from the point
// still decide.
TEST(StrictValueRules, LongCoordinates)
{
    // The same result is handed to each call below, so a successful call has to set both text and
    // length anew: "1" must replace "0", and "45" must replace "1".
    strict::plain_decimal out{};
    std::string zeros(1000000, '0');
    // The 1 is the 1000001st fraction digit, far behind the 24 kept. It changes nothing in the
    // text, but being dropped it still makes the result shortened instead of ok.
    std::string tiny = "0." + zeros + "1";
    EXPECT_EQ(strict::plain_coordinate(tiny.data(), tiny.size(), 90, out), coordinate_kind::shortened);
    EXPECT_EQ(std::string(out.text, out.len), "0");
    // The exponent moves the point 1000001 places to the right, just behind the 1, so the value is
    // exactly 1 and nothing is dropped. A reader that forgot far digits before seeing the exponent
    // would give 0 here.
    std::string back = tiny + "e1000001";
    EXPECT_EQ(strict::plain_coordinate(back.data(), back.size(), 90, out), coordinate_kind::ok);
    EXPECT_EQ(std::string(out.text, out.len), "1");
    // A million and one integer digits, to be refused for size; there is no text to compare.
    std::string huge = "1" + zeros;
    EXPECT_EQ(strict::plain_coordinate(huge.data(), huge.size(), 180, out), coordinate_kind::off_the_globe);
    // The value exceeds 90 by a digit that would not be written. The bound must therefore be
    // compared with the full value: cut to 24 fraction digits first, it would read as 90 and pass.
    std::string bound_then_digit = "90." + zeros + "1";
    EXPECT_EQ(strict::plain_coordinate(bound_then_digit.data(), bound_then_digit.size(), 90, out),
              coordinate_kind::off_the_globe);
    // Zeros on both sides carry no value. Although far more than 24 fraction digits are left out,
    // the result is ok and not shortened, since all of them are zeros.
    std::string padded = zeros + "45." + zeros;
    EXPECT_EQ(strict::plain_coordinate(padded.data(), padded.size(), 90, out), coordinate_kind::ok);
    EXPECT_EQ(std::string(out.text, out.len), "45");
}

// plain_coordinate takes its common forms without the general reader: at
// each border of those forms (the bound, the number of integer and fraction
// digits, zeros, the sign, the point) its result must be the reader's, fed
// a byte at a time.
coordinate_kind read_bytewise(const std::string& in, unsigned bound, strict::plain_decimal& out)
{
    // Feeds one byte per call, the smallest pieces there are. The pointer is to the loop's own
    // copy of the character, so the reader has to take what it needs before feed returns. An empty
    // string causes no feed at all, just finish.
    strict::coordinate_reading reader;
    for (char c : in)
        reader.feed(&c, 1);
    return reader.finish(bound, out);
}

// Runs both ways over the same bytes and demands the same kind and, where there is one, the same
// text. A failed ASSERT returns from this helper alone, so the calling loops go on with their next
// input.
void expect_as_reader(const std::string& in, unsigned bound)
{
    strict::plain_decimal fast{}, general{};
    coordinate_kind got = strict::plain_coordinate(in.data(), in.size(), bound, fast);
    coordinate_kind want = read_bytewise(in, bound, general);
    ASSERT_STREQ(name(got), name(want)) << in << " bound " << bound;
    if (got == coordinate_kind::ok || got == coordinate_kind::shortened) {
        ASSERT_EQ(std::string(fast.text, fast.len), std::string(general.text, general.len)) << in;
    }
}

TEST(StrictValueRules, PlainCoordinateAtTheBordersOfItsCommonForm)
{
    // Rows sit on both sides of each border. "180.0000000000000000000001" has 22 fraction digits,
    // few enough to be written, yet is over the bound; "179." with 24 nines is the largest value
    // under 180 that can be written in full. The bytes 0xb5 and 0xb1 are the digits 5 (0x35) and 1
    // (0x31) with the top bit set: a digit check that lost that bit would take them for numbers.
    const CoordinateCase cases[] = {
        // The bound: reached only without a fraction.
        {"180", 180, coordinate_kind::ok, "180"},
        {"180.0", 180, coordinate_kind::ok, "180"},
        {"180.0000000000000000000001", 180, coordinate_kind::off_the_globe, ""},
        {"179.999999999999999999999999", 180, coordinate_kind::ok, "179.999999999999999999999999"},
        {"-180.0000001", 180, coordinate_kind::off_the_globe, ""},
        {"-90", 90, coordinate_kind::ok, "-90"},
        {"-89.9999999", 90, coordinate_kind::ok, "-89.9999999"},
        {"90.5", 90, coordinate_kind::off_the_globe, ""},
        {"99.5", 90, coordinate_kind::off_the_globe, ""},
        {"100.5", 90, coordinate_kind::off_the_globe, ""},
        {"100.5", 180, coordinate_kind::ok, "100.5"},
        {"999.5", 180, coordinate_kind::off_the_globe, ""},
        {"1000.5", 180, coordinate_kind::off_the_globe, ""},
        // 24 fraction digits are written, a 25th is dropped.
        {"1.123456789012345678901234", 90, coordinate_kind::ok, "1.123456789012345678901234"},
        {"1.1234567890123456789012345", 90, coordinate_kind::shortened, "1.123456789012345678901234"},
        {"-179.123456789012345678901234", 180, coordinate_kind::ok, "-179.123456789012345678901234"},
        {"-179.1234567890123456789012340", 180, coordinate_kind::ok, "-179.123456789012345678901234"},
        {"-179.1234567890123456789012341", 180, coordinate_kind::shortened, "-179.123456789012345678901234"},
        // Zeros: trailing, leading, and zero itself.
        {"1.50", 90, coordinate_kind::ok, "1.5"},
        {"12.3456780", 90, coordinate_kind::ok, "12.345678"},
        {"01.5", 90, coordinate_kind::ok, "1.5"},
        {"-01.5", 90, coordinate_kind::ok, "-1.5"},
        {"00.5", 90, coordinate_kind::ok, "0.5"},
        {"010.5", 180, coordinate_kind::ok, "10.5"},
        {"0.5", 90, coordinate_kind::ok, "0.5"},
        {"-0.5", 90, coordinate_kind::ok, "-0.5"},
        {"0.0000001", 90, coordinate_kind::ok, "0.0000001"},
        {"-0", 90, coordinate_kind::ok, "0"},
        {"0.0", 90, coordinate_kind::ok, "0"},
        {"-0.0", 90, coordinate_kind::ok, "0"},
        {"0", 180, coordinate_kind::ok, "0"},
        // Lengths around the words the value is looked at in.
        {"1.5", 90, coordinate_kind::ok, "1.5"},
        {"-1.5", 90, coordinate_kind::ok, "-1.5"},
        {"1.25", 90, coordinate_kind::ok, "1.25"},
        {"12.3", 90, coordinate_kind::ok, "12.3"},
        {"1.234", 90, coordinate_kind::ok, "1.234"},
        {"1.2345678", 90, coordinate_kind::ok, "1.2345678"},
        {"12.345678", 90, coordinate_kind::ok, "12.345678"},
        {"-12.3456789", 90, coordinate_kind::ok, "-12.3456789"},
        {"12.3456789012345", 90, coordinate_kind::ok, "12.3456789012345"},
        {"-12.34567890123456", 90, coordinate_kind::ok, "-12.34567890123456"},
        {"12.345678901234567", 90, coordinate_kind::ok, "12.345678901234567"},
        // Signs and points out of place, and other bytes.
        {"+1.5", 90, coordinate_kind::ok, "1.5"},
        {".5", 90, coordinate_kind::ok, "0.5"},
        {"5.", 90, coordinate_kind::ok, "5"},
        {"12.", 90, coordinate_kind::ok, "12"},
        {"--1.5", 90, coordinate_kind::not_a_number, ""},
        {"-+1.5", 90, coordinate_kind::not_a_number, ""},
        {"1-2.5", 90, coordinate_kind::not_a_number, ""},
        {"1.5-", 90, coordinate_kind::not_a_number, ""},
        {"1.2.3", 90, coordinate_kind::not_a_number, ""},
        {"12..5", 90, coordinate_kind::not_a_number, ""},
        {"1/5", 90, coordinate_kind::not_a_number, ""},
        {"1.2345/7", 90, coordinate_kind::not_a_number, ""},
        {"1.5e1", 90, coordinate_kind::ok, "15"},
        {"12.5E-1", 90, coordinate_kind::ok, "1.25"},
        {"1.\xb5", 90, coordinate_kind::not_a_number, ""},
        {"\xb1.5", 90, coordinate_kind::not_a_number, ""},
        {"12.34567\xff", 90, coordinate_kind::not_a_number, ""},
    };
    for (const CoordinateCase& c : cases) {
        strict::plain_decimal out{};
        coordinate_kind got = strict::plain_coordinate(c.in.data(), c.in.size(), c.bound, out);
        EXPECT_STREQ(name(got), name(c.want)) << c.in;
        if (got == c.want && (got == coordinate_kind::ok || got == coordinate_kind::shortened)) {
            EXPECT_EQ(std::string(out.text, out.len), c.out) << c.in;
        }
        // The table holds the result to a known answer, this call to the reader's. Agreement alone
        // would not show a mistake that both ways share.
        expect_as_reader(c.in, c.bound);
    }
}

// Any byte in any place of the common forms: the reader's result.
TEST(StrictValueRules, PlainCoordinateWithEachByteReplaced)
{
    // The values differ in sign, in having one to three integer digits, and in their number of
    // fraction digits. They hold 88 bytes together, which makes 88 * 256 * 2 = 45056 inputs.
    for (std::string typical : {"51.133557", "-46.63163", "6.879354", "-179.9999999", "89.12", "1.23456789012345678",
                                "-12.3456789012345678901234"}) {
        // Both bounds matter for the same text: "-179.9999999" is within 180 but off the globe for
        // 90.
        for (unsigned bound : {90u, 180u}) {
            for (size_t i = 0; i < typical.size(); ++i) {
                // The counter is an int because an unsigned char would wrap from 255 to 0 and the
                // loop would not end. One of the 256 values is the byte already there, so the
                // unchanged text is checked as well.
                for (int b = 0; b < 256; ++b) {
                    // A fresh copy for each byte keeps the other places as they were, so inputs
                    // differ from the typical value in one place at most.
                    std::string in = typical;
                    in[i] = static_cast<char>(b);
                    expect_as_reader(in, bound);
                }
            }
        }
    }
}

TEST(StrictValueRules, PositiveId)
{
    // An id is digits alone, with leading zeros dropped and no sign, point or exponent. Its range
    // is 1 to 9223372036854775807, which is 2^63 - 1; one more is refused. The size of the number
    // decides, not its length: 100000 zeros before 42 still give "42".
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
        strict::plain_decimal out{};
        bool got = strict::positive_id(c.in.data(), c.in.size(), out);
        // The message is cut to 30 characters because one row is 100002 bytes long.
        EXPECT_EQ(got, c.out != nullptr) << c.in.substr(0, 30);
        // c.out is tested as well as got: if a row that expects a refusal were accepted, the check
        // above would report it and go on, and comparing a string with a null pointer is
        // undefined.
        if (got && c.out) {
            EXPECT_EQ(std::string(out.text, out.len), c.out);
        }
    }
}

// positive_id takes ids of up to 18 digits without the general reader: at
// the borders of that form its result must be the reader's, fed a byte at a
// time.
void expect_id_as_reader(const std::string& in)
{
    // The id counterpart of expect_as_reader: the reader's verdict is the wanted one, and texts
    // are compared when it accepts, since a refused id has none to rely on.
    strict::plain_decimal fast{}, general{};
    strict::id_reading reader;
    for (char c : in)
        reader.feed(&c, 1);
    bool want = reader.finish(general);
    ASSERT_EQ(strict::positive_id(in.data(), in.size(), fast), want) << in;
    if (want) {
        ASSERT_EQ(std::string(fast.text, fast.len), std::string(general.text, general.len)) << in;
    }
}

TEST(StrictValueRules, PositiveIdAtTheBordersOfItsCommonForm)
{
    // "999999999999999999" has 18 digits and "1000000000000000000" has 19, so they lie on either
    // side of the short form. "0999999999999999999" is 19 bytes long with an 18-digit value. The
    // wrong bytes stand at the first, eighth, ninth and last places, and '/' is the character just
    // below '0'.
    struct Case {
        std::string in;
        const char* out;  // nullptr: not an id
    } cases[] = {
        {"7", "7"},
        {"12", "12"},
        {"123", "123"},
        {"1234", "1234"},
        {"12345678", "12345678"},
        {"123456789", "123456789"},
        {"1234567890123456", "1234567890123456"},
        {"12345678901234567", "12345678901234567"},
        {"999999999999999999", "999999999999999999"},
        {"1000000000000000000", "1000000000000000000"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", nullptr},
        {"10000000000000000000", nullptr},
        {"0999999999999999999", "999999999999999999"},
        {"00000000000000000001", "1"},
        {"0", nullptr},
        {"01", "1"},
        {"12345678a", nullptr},
        {"1234567a9", nullptr},
        {"a23456789012345678", nullptr},
        {"12345678901234567/", nullptr},
        {"1234\xb5", nullptr},
    };
    for (const Case& c : cases) {
        strict::plain_decimal out{};
        bool got = strict::positive_id(c.in.data(), c.in.size(), out);
        EXPECT_EQ(got, c.out != nullptr) << c.in;
        if (got && c.out) {
            EXPECT_EQ(std::string(out.text, out.len), c.out) << c.in;
        }
        expect_id_as_reader(c.in);
    }
    // Lengths 2, 7, 17 and 18, all within the short form. Replacing the first digit by '0' also
    // gives leading zeros: "46" becomes "06", which both ways must read as 6.
    for (std::string typical : {"46", "1234567", "12345678901234567", "123456789012345678"}) {
        for (size_t i = 0; i < typical.size(); ++i) {
            for (int b = 0; b < 256; ++b) {
                std::string in = typical;
                in[i] = static_cast<char>(b);
                expect_id_as_reader(in);
            }
        }
    }
}

TEST(StrictValueRules, IsoTimestamp)
{
    // The last second accepted, 2106-02-07 06:28:15, is number 4294967295, or 2^32 - 1. With
    // ".999999" added it is still accepted and unchanged, which shows that a fraction is cut off
    // and not rounded up. A fraction has one to six digits: a bare point and a seventh digit are
    // both refused.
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
        // Left uninitialised, and read just when the call returns true. The comparison below takes
        // all sizeof iso bytes, so a successful call must fill the whole array, and no terminating
        // 0 is expected in it.
        char iso[strict::ISO_TIMESTAMP_LEN];
        bool got = strict::iso_timestamp(c.in.data(), c.in.size(), iso);
        EXPECT_EQ(got, c.iso != nullptr) << c.in;
        // The null check keeps a wrongly accepted row from building a string from a null pointer;
        // the line above has reported it by then.
        if (got && c.iso) {
            EXPECT_EQ(std::string(iso, sizeof iso), c.iso) << c.in;
        }
    }
}

// iso_timestamp takes a date of exactly DATE_LEN bytes without the general
// checks. A fraction of a second, which is dropped, sends the same date
// through them: the two must agree, for the dates at the range's ends, on
// the 29th of February, and for each wrong byte in each place.
void expect_as_with_fraction(const std::string& date)
{
    char fast[strict::ISO_TIMESTAMP_LEN], general[strict::ISO_TIMESTAMP_LEN];
    // The date must come without a fraction of its own. The suffix goes behind it, so the places
    // of the date's bytes, a wrong one included, stay the same for both calls.
    std::string with_fraction = date + ".5";
    bool want = strict::iso_timestamp(with_fraction.data(), with_fraction.size(), general);
    ASSERT_EQ(strict::iso_timestamp(date.data(), date.size(), fast), want) << date;
    if (want) {
        ASSERT_EQ(std::string(fast, sizeof fast), std::string(general, sizeof general)) << date;
    }
}

std::string two_digits(unsigned v)
{
    // Meant for 0 to 99: 7 gives "07" and 13 gives "13", while from 100 on the first character
    // would no longer be a digit. The first digit is made a string so that + appends; two chars
    // would be added as integers.
    return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

TEST(StrictValueRules, IsoTimestampAsTheGeneralChecks)
{
    // Every day, and days past the month's end, in the years at the ends
    // of the range and those whose February decides.
    for (unsigned year : {1969u, 1970u, 1971u, 1972u, 1999u, 2000u, 2001u, 2099u, 2100u, 2104u, 2105u, 2106u, 2107u}) {
        // Months 0 and 13 and days 0 and 32 lie just outside the calendar. That makes 14 * 33 =
        // 462 dates a year, each checked at two times of day.
        for (unsigned month = 0; month <= 13; ++month) {
            for (unsigned day = 0; day <= 32; ++day) {
                std::string date = std::to_string(year) + "-" + two_digits(month) + "-" + two_digits(day);
                // The first and last second of a day fall on different sides of the range at its
                // ends: 1970-01-01 is refused at 00:00:00 and valid at 23:59:59, and 2106-02-07 is
                // the other way round.
                expect_as_with_fraction(date + " 00:00:00");
                expect_as_with_fraction(date + " 23:59:59");
            }
        }
    }
    // The times of day.
    for (unsigned hour : {0u, 9u, 10u, 19u, 20u, 23u, 24u, 29u, 30u}) {
        // The same numbers serve as minutes and then as seconds, with the other field at 00, so
        // that a wrong limit on one is not hidden by the other. 59 is the last valid value and 60
        // the first refused.
        for (unsigned minute : {0u, 9u, 10u, 59u, 60u, 99u}) {
            expect_as_with_fraction("2011-10-21 " + two_digits(hour) + ":" + two_digits(minute) + ":00");
            expect_as_with_fraction("2011-10-21 " + two_digits(hour) + ":00:" + two_digits(minute));
        }
    }
    // The first and the last valid second, and the one after the last.
    for (std::string edge : {"1970-01-01 00:00:01", "2106-02-07 06:28:15", "2106-02-07 06:28:16"}) {
        expect_as_with_fraction(edge);
    }
    // Each byte in each place.
    for (std::string typical : {"2011-10-21 00:55:49", "2000-02-29 12:00:00"}) {
        // The second date also tests the leap year rule through single digits: 2000 changed to
        // 2004 keeps its 29th of February, changed to 2001 it must be refused.
        for (size_t i = 0; i < typical.size(); ++i) {
            for (int b = 0; b < 256; ++b) {
                std::string date = typical;
                date[i] = static_cast<char>(b);
                expect_as_with_fraction(date);
            }
        }
    }
}

}  // namespace
