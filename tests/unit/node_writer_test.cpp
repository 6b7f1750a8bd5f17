// The node element of each row, byte for byte, through whole conversions;
// long free-text values against strup of the same value.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump_text.h"
#include "escape_cases.h"
#include "harness.h"
#include "memory_io.h"
#include "src/conversion.h"
#include "src/node_writer.h"
#include "src/output.h"
#include "src/strup.h"

using namespace kelvarin;

using namespace std::string_literals;
using dump::HEAD;
using dump::row;

namespace {

std::string document(const std::string& elements)
{
    return dump::DOC_HEAD + elements + dump::DOC_TAIL;
}

// strup of a value, as a string, with the scratch buffer main would make.
std::string escaped(const std::string& value)
{
    harness::reset();
    glob_busize = GLOB_BU_INITIAL;
    glob_bu = static_cast<char*>(std::malloc(GLOB_BU_INITIAL));
    char* r = strup(value.c_str());
    std::string s(r);
    std::free(r);
    harness::reset();
    return s;
}

}  // namespace

TEST(NodeWriter, OneElementByteForByte)
{
    row r{"42", "13.5", "52.25", "fish & chips", "1", "2010-01-02 03:04:05", "2009-12-31 23:59:59", "Berlin <b>x"};
    auto c = harness::convert(dump::line({r}));
    EXPECT_EQ(c.out,
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<osm version='0.6' generator='kelvarin'>\n"
              "\n"
              "  <node id='42' timestamp='2010-01-02 03:04:05' visible='true' version='1' lat='52.25' lon='13.5'>\n"
              "\t  <tag k='text' v='fish &amp; chips' />\n"
              "\t  <tag k='type' v='1' />\n"
              "\t  <tag k='last_changed' v='2010-01-02 03:04:05' />\n"
              "\t  <tag k='date_created' v='2009-12-31 23:59:59' />\n"
              "\t  <tag k='nearby_place' v='Berlin  ## ' />\n"
              "  </node>\n"
              "\n"
              "</osm>\n"
              "\n");
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.parse_result, 0);
}

TEST(NodeWriter, ValuesAsScanned)
{
    struct {
        const char* name;
        row in;   // as dumped
        row out;  // the values the element shows
        std::string text_out, place_out;
    } const table[] = {
        {"negative id, fraction and exponent",
         {"-7", "-0.5e-03", "1.25e12", "t", "007", "lc", "dc", "np"},
         {"-7", "-0.5e-03", "1.25e12", "t", "007", "lc", "dc", "np"},
         "t",
         "np"},
        {"per-cent signs are data",
         {"1", "2", "3", "100% %s %n %d", "4", "%s%s", "%n", "%%"},
         {"1", "2", "3", "", "4", "%s%s", "%n", ""},
         "100% %s %n %d",
         "%%"},
        {"times are written unescaped",
         {"1", "2", "3", "<b>&x\\'y", "4", "<b>&x\\'y", "&amp;<\\' &", "a\\'b & c"},
         {"1", "2", "3", "", "4", "<b>&x\\'y", "&amp;<\\' &", ""},
         " ## 'y",
         "a&apos;b &amp; c"},
        {"empty values from bodies that start with a 0 byte",
         {"1", "2", "3", "\0<&"s, "4", "\0abc"s, "\0"s, "\0\\'"s},
         {"1", "2", "3", "", "4", "", "", ""},
         "",
         ""},
        {"a value ends at its first 0 byte",
         {"1", "2", "3", "ab\0<cd"s, "4", "x\0y"s, "2009\0"s, "&\0&"s},
         {"1", "2", "3", "", "4", "x", "2009", ""},
         "ab",
         "&amp;"},
        {"escaped quotes",
         {"1", "2", "3", "it\\'s \\\\' x", "4", "a\\'b", "\\\\\\'", "\\'\\'"},
         {"1", "2", "3", "", "4", "a\\'b", "\\\\\\'", ""},
         "it&apos;s &amp;&apos; x",
         "&apos;&apos;"},
        {"bytes above 127 and control bytes pass",
         {"1", "2", "3", "\xc3\xa9\t\r\x01\xff", "4", "\xe2\x82\xac", "\x7f", "M\xc3\xbcnchen"},
         {"1", "2", "3", "", "4", "\xe2\x82\xac", "\x7f", ""},
         "\xc3\xa9\t\r\x01\xff",
         "M\xc3\xbcnchen"},
    };
    const row plain{"0", "0", "0", "p", "0", "t", "t", "p"};
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        const std::string element = dump::element(t.out, t.text_out, t.place_out);
        // Alone after the head, right after the head, and after another row.
        const struct {
            std::string input, elements;
        } runs[] = {
            {dump::line({t.in}), element},
            {dump::line({t.in}, ""), element},
            {dump::line({plain, t.in}), dump::element(plain) + element},
        };
        for (const auto& run : runs) {
            auto c = harness::convert(run.input);
            EXPECT_EQ(c.out, document(run.elements));
            EXPECT_EQ(c.err, "");
        }
    }
}

TEST(NodeWriter, RowsInInputOrder)
{
    row a{"5", "1", "2", "a", "0", "t1", "t2", "p"};
    row b{"3", "1", "2", "b", "0", "t1", "t2", "p"};
    row c5{"5", "9", "9", "c", "1", "t3", "t4", "q"};
    auto c = harness::convert(dump::line({a, b}) + dump::line({c5}) + dump::line({a}));
    EXPECT_EQ(c.out, document(dump::element(a) + dump::element(b) + dump::element(c5) + dump::element(a)));
    EXPECT_EQ(c.parse_result, 0);
}

TEST(NodeWriter, SyntaxErrorInTheThirdRow)
{
    row a{"1", "1", "2", "a", "0", "t1", "t2", "p"};
    row b{"2", "3", "4", "b", "0", "t1", "t2", "q"};
    std::string input = HEAD + " " + a.dumped() + "," + b.dumped() + ",(3,5,6,'c',0,'t1','t2',\"r\");\n";
    for (const harness::cuts& cut : {harness::cuts{}, harness::cuts{1}}) {
        auto c = harness::convert(input, cut);
        EXPECT_EQ(c.out, document(dump::element(a) + dump::element(b)));
        EXPECT_EQ(c.err, "error: syntax error r\n");
        EXPECT_EQ(c.parse_result, 1);
    }
}

TEST(NodeWriter, ManyRowsStreamThroughTheOutput)
{
    // Far more than the output holds at once; every byte arrives in order.
    std::string input, elements;
    for (int i = 0; i < 3000; ++i) {
        row r{std::to_string(i),
              "1.5",
              "-2.25",
              "text " + std::to_string(i * 31) + " & more",
              "1",
              "2010-01-01 00:00:00",
              "2009-01-01 00:00:00",
              std::string(static_cast<size_t>(i % 300 + 1), 'p')};
        input += dump::line({r});
        elements += dump::element(r, "text " + std::to_string(i * 31) + " &amp; more", r.nearby_place);
    }
    auto c = harness::convert(input, {4096});
    std::string want = document(elements);
    EXPECT_TRUE(c.out == want) << dump::first_difference(c.out, want);
    EXPECT_EQ(c.parse_result, 0);
}

namespace {

// A deterministic mix of plain runs and every escaping case, in dump form:
// each single quote follows a backslash and the value does not end in one.
std::string marked_value(size_t n, uint32_t seed)
{
    // A quote ends its piece, so cutting the mix leaves no quote bare.
    return escape_cases::mix_of({"<", "<abcdef", "<<", "\\'", "\\\\'", "&", "&amp;", "&lt;", "&apos;", "&quot", "\\",
                                 "\\amp;", "\\gt;", "x", "yz", "0123456789abcdefghijklmnopq", "\xc3\xa9", " ", "&gt;<"},
                                n, seed) +
           "z";
}

}  // namespace

TEST(NodeWriter, ShortValuesOfEveryLength)
{
    // Values of every length up to a few blocks, marks near their ends
    // included, many to a line.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::string input, want;
        for (uint32_t n = 1; n <= 200; ++n) {
            row r{std::to_string(n),
                  "1",
                  "2",
                  marked_value(n - 1, seed * 1000 + n),
                  "3",
                  "a",
                  "b",
                  marked_value(n % 37, seed * 7 + n)};
            input += n % 10 == 1 ? HEAD + " " : ",";
            input += r.dumped();
            if (n % 10 == 0)
                input += ";\n";
            want += dump::element(r, escaped(r.text), escaped(r.nearby_place));
        }
        auto c = harness::convert(input);
        EXPECT_EQ(c.err, "");
        EXPECT_TRUE(c.out == document(want)) << dump::first_difference(c.out, document(want));
    }
}

// Values up to a few blocks long with one byte that escaping changes at
// each place, or none: a short value without such a byte is copied as it
// is, any other escaped, so each length and place must come out escaped.
TEST(NodeWriter, OneMarkAtEachPlaceOfShortValues)
{
    std::string input, want;
    size_t rows = 0;
    for (size_t n = 0; n <= 70; ++n) {
        for (size_t at = 0; at <= n; ++at) {
            for (char mark : {'&', '<'}) {
                std::string v(n, 'x');
                if (at < n)
                    v[at] = mark;
                if (v.empty())
                    v = "y";  // an empty quoted value makes no token
                row r{std::to_string(n), "1", "2", v, "3", "a", "b", v};
                input += rows % 50 == 0 ? HEAD + " " : ",";
                input += r.dumped();
                if (++rows % 50 == 0)
                    input += ";\n";
                want += dump::element(r, escaped(r.text), escaped(r.nearby_place));
            }
        }
    }
    if (rows % 50 != 0)
        input += ";\n";
    auto c = harness::convert(input);
    EXPECT_EQ(c.err, "");
    EXPECT_TRUE(c.out == document(want)) << dump::first_difference(c.out, document(want));
}

namespace {

// Where the writer's first piece of a long `text` ends: the document head
// and the element up to the text are in the buffer before it.
size_t first_piece_end()
{
    const std::string lead = "k='text' v='";
    std::string element = dump::element(row{"1", "2", "3", "", "4", "lc", "dc", "p"}, "", "p");
    size_t before = dump::DOC_HEAD.size() + element.find(lead) + lead.size();
    return escape_piece(standard_output.capacity - before);
}

void expect_escaped_like_strup(const std::string& text, const std::string& place)
{
    row r{"1", "2", "3", text, "4", "lc", "dc", place};
    std::string want = document(dump::element(r, escaped(text), escaped(place)));
    auto c = harness::convert(dump::line({r}));
    EXPECT_EQ(c.err, "");
    EXPECT_TRUE(c.out == want) << dump::first_difference(c.out, want);
}

}  // namespace

TEST(NodeWriter, LongValuesAcrossPieceBoundaries)
{
    // Each construct placed so that the first piece boundary falls inside
    // it or right after it; the value is longer than the buffer can take
    // in one element.
    const size_t boundary = first_piece_end();
    ASSERT_GT(boundary, 1000u);
    const std::string constructs[] = {"<abcdef", "\\'", "\\\\'", "&amp;", "&quot;", "\\lt;", "&x", "\\x", "&apos;"};
    for (const std::string& k : constructs) {
        for (size_t before = 1; before <= 7; ++before) {
            SCOPED_TRACE(k + " at " + std::to_string(boundary - before));
            std::string text = std::string(boundary - before, 'a') + k + std::string(standard_output.capacity / 5, 'b');
            expect_escaped_like_strup(text, "short & plain");
        }
    }
    // Marks everywhere, at sizes on both sides of the buffer's limit (text
    // of n bytes and a place of n / 3 bound the element near 20n / 3) and
    // across many pieces and flushes, in both escaped values.
    const size_t limit = 3 * standard_output.capacity / 20;
    const size_t sizes[] = {
        1000, limit - 50, limit - 5, limit + 5, limit + 50, 2 * limit, 3 * standard_output.capacity};
    uint32_t seed = 1;
    for (size_t n : sizes) {
        for (int k = 0; k < 3; ++k, ++seed) {
            SCOPED_TRACE(std::to_string(n) + " bytes, seed " + std::to_string(seed));
            expect_escaped_like_strup(marked_value(n, seed), marked_value(n / 3, seed + 100));
        }
    }
}

namespace {
std::vector<size_t> write_sizes;
ssize_t record_write(int, const void*, size_t n)
{
    write_sizes.push_back(n);
    return static_cast<ssize_t>(n);
}
}  // namespace

TEST(NodeWriter, LongElementsGoOutInFullBlocks)
{
    // A plain and a marked value, each several buffers long: every write
    // but the last is a buffer filled to within the least room the writer
    // escapes a piece into.
    for (const std::string& text :
         {std::string(4 * standard_output.capacity, 'p'), marked_value(2 * standard_output.capacity, 9)}) {
        row r{"1", "2", "3", text, "4", "lc", "dc", "np"};
        std::string input = dump::line({r});
        memory_io::start(input, {});
        write_sizes.clear();
        out_write_hook = record_write;
        int result = run_conversion();
        memory_io::stop();
        EXPECT_EQ(result, 0);
        ASSERT_GE(write_sizes.size(), 3u);
        for (size_t k = 0; k + 1 < write_sizes.size(); ++k) {
            EXPECT_LE(write_sizes[k], standard_output.capacity);
            EXPECT_GT(write_sizes[k], standard_output.capacity - PIECE_MIN_ROOM) << "write " << k;
        }
    }
    harness::reset();
}

namespace {
std::string kept;
ssize_t keep_and_record_write(int, const void* p, size_t n)
{
    write_sizes.push_back(n);
    kept.append(static_cast<const char*>(p), n);
    return static_cast<ssize_t>(n);
}

// Converts the dump of one statement with write sizes recorded, and
// returns the document.
std::string convert_recording_writes(const std::string& input)
{
    memory_io::start(input, {});
    write_sizes.clear();
    kept.clear();
    out_write_hook = keep_and_record_write;
    int result = run_conversion();
    memory_io::stop();
    harness::reset();
    EXPECT_EQ(result, 0);
    return kept;
}

std::string repeated(const std::string& s, size_t n)
{
    std::string r;
    for (size_t k = 0; k < n; ++k)
        r += s;
    return r;
}
}  // namespace

TEST(NodeWriter, RoomForEscapedValuesIsReservedWithTheElement)
{
    // Values that escape to five times their length, in elements that fit
    // the buffer as read but not escaped: the room reserved for an element
    // counts its escaped form, so no write is larger than the buffer.
    const size_t cap = standard_output.capacity;
    const struct {
        const char* name;
        std::string text, text_out, place, place_out;
    } table[] = {
        {"ampersands", std::string(cap / 2, '&'), repeated("&amp;", cap / 2), "np", "np"},
        {"backslashes", std::string(cap / 3, '\\') + "x", repeated("&amp;", cap / 3) + "x", "np", "np"},
        {"both values", std::string(cap / 8, '&'), repeated("&amp;", cap / 8), std::string(cap / 8, '&'),
         repeated("&amp;", cap / 8)},
        {"just fits escaped", std::string(cap / 6, '&'), repeated("&amp;", cap / 6), "np", "np"},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        row r{"1", "2", "3", t.text, "4", "lc", "dc", t.place};
        std::string out = convert_recording_writes(dump::line({r}));
        std::string want = document(dump::element(r, t.text_out, t.place_out));
        EXPECT_TRUE(out == want) << dump::first_difference(out, want);
        for (size_t k = 0; k < write_sizes.size(); ++k)
            EXPECT_LE(write_sizes[k], cap) << "write " << k;
    }
}

TEST(NodeWriter, RawValuesAndFixedTextAcrossFlushes)
{
    // An element larger than the buffer made so by values copied as they
    // stand (the dates, the numbers): each goes out in pieces with a flush
    // between them. Then the date_created value is sized so that the fixed
    // text after it straddles the end of the buffer, at a few places.
    const size_t cap = standard_output.capacity;
    const std::string n = std::string(cap + 123, '7');
    const struct {
        const char* name;
        row r;
    } table[] = {
        {"id", {n, "2", "3", "t", "4", "lc", "dc", "np"}},
        {"lon and lat", {"1", n, n, "t", "4", "lc", "dc", "np"}},
        {"type", {"1", "2", "3", "t", n, "lc", "dc", "np"}},
        {"last_changed", {"1", "2", "3", "t", "4", std::string(2 * cap + 5, 'l'), "dc", "np"}},
        {"date_created", {"1", "2", "3", "t", "4", "lc", std::string(3 * cap / 2, 'd'), "np"}},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        std::string out = convert_recording_writes(dump::line({t.r}));
        std::string want = document(dump::element(t.r));
        EXPECT_TRUE(out == want) << dump::first_difference(out, want);
    }
    // Everything but the escaped values goes through the buffer whole, so
    // the buffer is written out at multiples of its capacity.
    const std::string after = "' />\n\t  <tag k='nearby_place' v='";
    for (size_t into : {size_t{1}, size_t{5}, after.size() - 1}) {
        SCOPED_TRACE("fixed text " + std::to_string(into) + " bytes before the buffer's end");
        row r{"1", "2", "3", "t", "4", std::string(cap, 'l'), "", "np"};
        std::string doc = document(dump::element(r));
        size_t at = doc.find(after);
        r.date_created = std::string(2 * cap - at % cap - into, 'd');
        doc = document(dump::element(r));
        ASSERT_EQ(doc.find(after) % cap, cap - into);
        std::string out = convert_recording_writes(dump::line({r}));
        EXPECT_TRUE(out == doc) << dump::first_difference(out, doc);
        ASSERT_FALSE(write_sizes.empty());
        EXPECT_EQ(write_sizes[0], cap);
    }
}

TEST(NodeWriter, ElementsBegunWithTheirTextAtTheEdgeOfTheBuffer)
{
    // Tight rows whose texts escape to up to half the buffer, so that the
    // room left after the elements before them is sometimes too short for
    // the text, sometimes for what follows it (a nearby place that grows
    // fivefold), and sometimes a row's date is not of the length its node
    // was begun with: each element as whole as any other, and no write
    // larger than the buffer.
    const size_t cap = standard_output.capacity;
    std::string input, elements;
    for (size_t i = 0; i < 48; ++i) {
        std::string text = repeated("&x<br />\\'", (i * 7919) % (cap / 20)) + "z";
        std::string place = i % 5 == 0 ? std::string(cap / 8 + i, '&') : "Wien [at]";
        std::string changed = i % 7 == 3 ? "2011-10-21 00:55" : "2011-10-21 00:55:49";
        row r{std::to_string(i), "11.747566", "-48.4268906", text, "0", changed, "2007-01-21 18:38:18", place};
        input += dump::line({r});
        elements += dump::element(r, escaped(text), escaped(place));
    }
    std::string out = convert_recording_writes(input);
    std::string want = document(elements);
    EXPECT_TRUE(out == want) << dump::first_difference(out, want);
    for (size_t k = 0; k < write_sizes.size(); ++k)
        EXPECT_LE(write_sizes[k], cap) << "write " << k;
}
