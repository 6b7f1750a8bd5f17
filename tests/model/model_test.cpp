// The real scanner, strup and conversion against the executable model in
// model.cpp: first the model against the documented token streams and
// escapes of tests/support (so that it can be trusted), then both on seeded
// random inputs read in random cuts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "escape_cases.h"
#include "harness.h"
#include "model.h"
#include "src/strup.h"
#include "token_cases.h"

namespace {

using std::string;

// Bytes as C-like text, for failure messages.
string show(const string& s)
{
    string out;
    for (char byte : s) {
        auto c = static_cast<unsigned char>(byte);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7f)
            out += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

string show(const harness::cuts& cuts)
{
    string out = "{";
    for (size_t c : cuts)
        out += std::to_string(c) + ",";
    return out + "}";
}

string show(const std::vector<harness::token>& toks)
{
    string out;
    for (const auto& t : toks)
        out += std::to_string(t.code) + "[" + show(t.text) + "|" + show(t.value) + "] ";
    return out;
}

std::vector<harness::token> as_harness(const std::vector<model::token>& toks)
{
    std::vector<harness::token> out;
    for (const auto& t : toks)
        out.push_back({t.code, t.text, t.value});
    return out;
}

// Compares the scanner with the model on one input; returns a description
// of the first difference, or the empty string.
string lex_difference(const string& input, const harness::cuts& cuts)
{
    model::lex_result want = model::lex(input);
    harness::lex_result got = harness::lex_all(input, cuts);
    std::vector<harness::token> w = as_harness(want.tokens);
    if (got.tokens != w || got.final_mode != want.final_mode)
        return "input \"" + show(input) + "\" cuts " + show(cuts) + "\n  model:   " + show(w) +
               "mode " + std::to_string(want.final_mode) + "\n  scanner: " + show(got.tokens) +
               "mode " + std::to_string(got.final_mode);
    return "";
}

string convert_difference(const string& input, const harness::cuts& cuts)
{
    model::document want = model::convert(input);
    harness::conversion got = harness::convert(input, cuts);
    if (got.out != want.out || got.err != want.err || got.parse_result != want.parse_result)
        return "input \"" + show(input) + "\" cuts " + show(cuts) + "\n  model:     " +
               show(want.out) + " / " + show(want.err) + "\n  converter: " + show(got.out) +
               " / " + show(got.err);
    return "";
}

// strup with the scratch buffer as main leaves it.
string real_strup(const string& value)
{
    char* r = strup(value.c_str());
    string out = r;
    std::free(r);
    return out;
}

struct scratch_buffer {
    scratch_buffer()
    {
        harness::reset();
        glob_busize = GLOB_BU_INITIAL;
        glob_bu = static_cast<char*>(std::malloc(GLOB_BU_INITIAL));
    }
    ~scratch_buffer() { harness::reset(); }
};

// ---------------------------------------------------------------------------
// The model against the documented behaviour.

const string NUL(1, '\0');

TEST(Model, FollowsTheDocumentedTokenStreams)
{
    for (const auto& c : token_cases::streams()) {
        SCOPED_TRACE(c.name);
        model::lex_result r = model::lex(c.input);
        EXPECT_EQ(as_harness(r.tokens), c.tokens);
        EXPECT_EQ(r.final_mode, c.final_mode);
    }
}

TEST(Model, TokenTextKeepsZeroBytesAndValueStopsAtTheFirst)
{
    model::lex_result r = model::lex("'ab" + NUL + "cd'");
    ASSERT_EQ(r.tokens.size(), 1u);
    EXPECT_EQ(r.tokens[0].text, "ab" + NUL + "cd");
    EXPECT_EQ(r.tokens[0].value, "ab");
}

TEST(ModelVsScanner, AgreesWithTheModelOnTheDocumentedStreams)
{
    const std::vector<harness::cuts> cut_sets = {{}, {1}, {2, 1, 3}, {109, 1}};
    for (const auto& c : token_cases::streams())
        for (const auto& cuts : cut_sets) {
            string d = lex_difference(c.input, cuts);
            EXPECT_EQ(d, "") << c.name;
        }
}

TEST(ModelVsStrup, FollowsTheDocumentedEscapesAndStrupAgrees)
{
    scratch_buffer sb;
    for (const auto& c : escape_cases::escapes()) {
        EXPECT_EQ(model::strup(c.in), c.out) << show(c.in);
        EXPECT_EQ(real_strup(c.in), c.out) << show(c.in);
    }
}

TEST(ModelVsStrup, ScratchCapacitySteps)
{
    scratch_buffer sb;
    for (const auto& step : escape_cases::scratch_steps()) {
        SCOPED_TRACE(step.what);
        EXPECT_TRUE(model::strup(step.in) == step.out);
        EXPECT_TRUE(real_strup(step.in) == step.out);
        EXPECT_EQ(glob_busize, step.capacity);
    }
}

// ---------------------------------------------------------------------------
// Seeded random inputs, biased towards the bytes that the rules care about.

class generator {
public:
    explicit generator(uint64_t seed) : rng_(seed) {}

    size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }

    // A byte soup of interesting pieces.
    string soup(size_t max_pieces)
    {
        string s;
        size_t n = below(max_pieces + 1);
        for (size_t i = 0; i < n; ++i)
            s += piece();
        return s;
    }

    // One to three statement lines of well-formed rows, then a few damages.
    string dump()
    {
        string s;
        size_t lines = 1 + below(3);
        for (size_t l = 0; l < lines; ++l) {
            s += model::head() + (chance(80) ? " " : chance(50) ? "\t" : "");
            size_t rows = 1 + below(3);
            for (size_t r = 0; r < rows; ++r)
                s += (r ? "," : "") + row();
            s += chance(10) ? ";\r\n" : ";\n";
        }
        size_t damages = chance(50) ? 0 : 1 + below(3);
        for (size_t d = 0; d < damages && !s.empty(); ++d) {
            size_t at = below(s.size());
            switch (below(4)) {
            case 0: s.insert(at, piece()); break;
            case 1: s.erase(at, 1 + below(3)); break;
            case 2: s[at] = static_cast<char>(below(256)); break;
            case 3: s.resize(at); break;
            }
        }
        return s;
    }

    // Read sizes: none (whole requests), or a short cycle of small or large ones.
    harness::cuts cuts()
    {
        harness::cuts c;
        if (chance(25))
            return c;
        size_t n = 1 + below(3);
        for (size_t i = 0; i < n; ++i)
            c.push_back(chance(80) ? 1 + below(16) : 1 + below(9000));
        return c;
    }

    // A value for strup: text with markup, entities and backslashes.
    string free_text()
    {
        static const char* const bits[] = {
            "<", "<br />", "&", "&amp;", "&apos;", "&lt;", "&gt;", "&quot;", "&am", "amp;",
            "lt;", "\\", "\\'", "\\\\", "'", "\"", ">", "x", "ab", " ", "\xc3\xa9", "%s", ";"};
        string s;
        size_t n = below(12);
        for (size_t i = 0; i < n; ++i)
            s += chance(85) ? bits[below(sizeof bits / sizeof bits[0])]
                            : string(1, static_cast<char>(1 + below(255)));
        return s;
    }

private:
    // Mostly numbers that the rule takes whole, now and then one it splits
    // or one with an exponent of any form.
    string number()
    {
        static const char* const whole[] = {"0", "12", "-3", "007", "-3.25", "1.5e-05", "-0.0",
                                            "48.1234567", "-122.5", "2.5e12"};
        static const char* const split[] = {"1.5e-5", "5.", "1.5E-05", "12.34.56", "1e5",
                                            "1.5e-123", "+5", "--5"};
        if (chance(95))
            return whole[below(sizeof whole / sizeof whole[0])];
        if (chance(60))
            return exponent_number();
        return split[below(sizeof split / sizeof split[0])];
    }

    // A fraction with an exponent of every sign form, for the exponent part
    // of the number rule, (e-?[0-9][0-9])?: the rule keeps "e" and "e-"
    // with two digits; it refuses a plus sign ("e+", and "e+-" with the
    // minus after it), a capital E with any sign, and fewer or more than two
    // digits, each of which leaves the number at its fraction.
    string exponent_number()
    {
        static const char* const fractions[] = {"1.5", "-0.25", "48.0"};
        static const char* const marks[] = {"e", "e-", "e+", "E", "E-", "E+", "e+-"};
        static const size_t digit_counts[] = {2, 2, 2, 0, 1, 3};
        string n = fractions[below(sizeof fractions / sizeof fractions[0])];
        n += marks[below(sizeof marks / sizeof marks[0])];
        size_t digits = digit_counts[below(sizeof digit_counts / sizeof digit_counts[0])];
        for (size_t i = 0; i < digits; ++i)
            n += static_cast<char>('0' + below(10));
        return n;
    }

    string quoted()
    {
        // Inside single quotes: any byte but a bare quote; escapes kept.
        string s;
        size_t n = below(10);
        for (size_t i = 0; i < n; ++i) {
            if (chance(20)) {
                s += "\\'";
            } else {
                string f = free_text();
                for (char c : f)
                    if (c != '\'')
                        s += c;
            }
        }
        // For the body rule, whose value ends at the body's first 0 byte:
        // now and then one to three of them, with or without text between,
        // so that a value taken up to a later one shows.
        if (chance(5)) {
            size_t zeros = 1 + below(3);
            for (size_t z = 0; z < zeros; ++z)
                s += NUL + (chance(50) ? "tail" : "");
        }
        if (!s.empty() && s.back() == '\\')
            s += 'x';
        if (s.empty() && chance(95))
            s = "v";  // an empty body makes no token, and the row one value short
        return s;
    }

    string row()
    {
        string r = "(" + number() + "," + number() + "," + number() + ",'" + quoted() + "'," +
                   number() + ",'" + quoted() + "','" + quoted() + "','" + quoted() + "')";
        return r;
    }

    string piece()
    {
        static const char* const atoms[] = {
            "'",    "\"",   "\\",   "\\\\", "\\'",  "\\\"", "0",    "1",     "9",     "42",
            "-",    ".",    "e",    "e-",   "E",    "I",    "\n",   "\r\n",  " ",     "\t",
            "a",    "c",    "p",    "s",    ":",    "<",    "&",    "(",     ")",     ",",
            ";",    "amp;", "apos;", "lt;", "gt;",  "quot;", "&amp;", "\\amp;", "-3.25", "1.5e-05",
            "1.5e-5", "1.5e-123", "007", "12.34.56", "5.", "--5", "NULL", "<br />", "x", "+",
            // The exponent's sign forms (number rule): kept, and refused.
            "1.5e05", "1.5e+05", "1.5E+05", "e+", "E+", "1.5e+"};
        switch (below(12)) {
        // 0 bytes, now and then two or three in a row: inside quotes the
        // body rule takes them all and the value ends at the first.
        case 0: return chance(75) ? NUL : string(2 + below(2), '\0');
        case 1: return model::head().substr(0, 1 + below(model::head().size()));
        case 2: return model::head();
        case 3: {
            string h = model::head();
            h[below(h.size())] = static_cast<char>(below(256));
            return h;
        }
        case 4: return string(1 + below(6), '\\');
        case 5: return string(1, static_cast<char>(below(256)));
        case 6: return row();
        default: return atoms[below(sizeof atoms / sizeof atoms[0])];
        }
    }

    std::mt19937_64 rng_;
};

constexpr int LEX_CASES = 3000;
constexpr int CONVERT_CASES = 1500;
constexpr int STRUP_CASES = 3000;

TEST(ModelVsScanner, AgreesWithTheModelOnRandomInputs)
{
    generator g(0x6b656c76);
    for (int i = 0; i < LEX_CASES; ++i) {
        string input = g.chance(70) ? g.soup(30) : g.dump();
        string d = lex_difference(input, g.cuts());
        if (!d.empty()) {
            ADD_FAILURE() << "case " << i << ": " << d;
            return;  // the first difference is the one to look at
        }
    }
}

TEST(ModelVsScanner, AgreesWithTheModelOnLongTokens)
{
    // Tokens around the buffer's capacity and its growth, and a backslash
    // run or 0 byte at the boundary, each read whole and in small cuts.
    generator g(7);
    std::vector<string> inputs = {
        "'" + string(16382, 'x') + "'(",
        "'" + string(16383, 'y') + "',",
        "\"" + string(40000, 'z') + "\"",
        "'" + string(16381, 'a') + "\\\\'b'",
        "'" + string(16380, 'a') + NUL + string(10, 'b') + "'",
        string(20000, '7') + ".5e-12x",
        "-" + string(16383, '1') + ".",
        "'" + string(30000, '\\'),
    };
    for (const auto& input : inputs)
        for (const harness::cuts& cuts : {harness::cuts{}, harness::cuts{1000, 1}, g.cuts()}) {
            string d = lex_difference(input, cuts);
            EXPECT_EQ(d.substr(0, 300), "") << "input of " << input.size() << " bytes";
        }
}

TEST(ModelVsConversion, AgreesWithTheModelOnRandomDumps)
{
    generator g(0x6f736d);
    for (int i = 0; i < CONVERT_CASES; ++i) {
        string input = g.chance(80) ? g.dump() : g.soup(20);
        string d = convert_difference(input, g.cuts());
        if (!d.empty()) {
            ADD_FAILURE() << "case " << i << ": " << d;
            return;
        }
    }
}

// The fast path checks the stretch of numbers before a row's text, and the
// type with the two dates after it, each on one window of bytes, and leaves
// every other shape to the column matchers. Each odd value in each of those
// columns, in rows written tightly (the fast path's) and with blanks (the
// token path's), read whole and with the end of a read at each byte of the
// stretches.
TEST(ModelVsConversion, AgreesOnOddValuesAroundTheText)
{
    const string numbers[] = {".525", "-.5", "5.", "1.5e-5", "1.5e-05", "+5", "007", "--5", "1e5", "-0", "1.",
                              "12.34.56", "1-2", "-", ".", "1.5e+05", "1.2.", "-1.2", "1.-2", "-12.5", "0.000001",
                              string(70, '7'), "'7'", "", "1,2", "x", "1" + NUL};
    const string dates[] = {"'2010-01-01 00:00:00'", "'2010-01-01 00:00:0'", "'2010-01-01 00:00:000'",
                            "'2010-01-01 00:00:0\\'", "'2010-01-01 00:00:0\\''", "'2010-01-01\\'00:00:0'",
                            "'2010-01-01 00:00\\:00'", "'2010-01-01 00" + NUL + ":00:00'",
                            "'" + NUL + "010-01-01 00:00:00'", "'2010-01-01 00:00:0" + NUL + "'",
                            "'2010-01-01 00''0:00'", "''", "'2010,01-01 00:00:00'", "2010",
                            "'2010-01-01 00:00:00',''", "\"2010-01-01 00:00:00\""};
    const string types[] = {"12", "-1", "a", "'1'", "1.5"};
    const string base[] = {"2", "13.4", "-52.25", "'a<b&c\\'d'", "0", "'2010-01-01 00:00:00'",
                           "'2009-01-01 00:00:00'", "'d'"};
    struct odd {
        size_t column;
        string value;
    };
    std::vector<odd> cases;
    for (size_t column : {size_t{0}, size_t{1}, size_t{2}, size_t{4}})
        for (const string& n : numbers)
            cases.push_back({column, n});
    for (const string& t : types)
        cases.push_back({4, t});
    for (size_t column : {size_t{5}, size_t{6}})
        for (const string& d : dates)
            cases.push_back({column, d});
    // Rows, each written tightly and with blanks between its tokens.
    std::vector<string> rows;
    for (const odd& c : cases) {
        string values[8];
        std::copy(std::begin(base), std::end(base), values);
        values[c.column] = c.value;
        for (const char* gap : {"", " "}) {
            string row = "(";
            for (size_t k = 0; k < 8; ++k)
                row += gap + values[k] + gap + (k < 7 ? "," : ")");
            rows.push_back(row);
        }
    }
    // A byte that is no comma where the stretch after the text has one.
    const string text = "(2,13.4,-52.25,'a<b&c\\'d',";
    for (const char* after : {"7x'2010-01-01 00:00:00','2009-01-01 00:00:00','d')",
                              "7,'2010-01-01 00:00:00'x'2009-01-01 00:00:00','d')",
                              "7,'2010-01-01 00:00:00','2009-01-01 00:00:00'x'd')"})
        rows.push_back(text + after);
    for (const string& row : rows) {
        // The row after another, where a row starts right at the scan position.
        const string first = "(1,2,3,'t',4,'l','d','n'),";
        const string input = model::head() + " " + first + row + ";\n";
        const size_t row_at = model::head().size() + 1 + first.size();
        const size_t after_text = row.find("',") + 2;
        std::vector<harness::cuts> cuts = {{}};
        for (size_t k = 1; k <= 64; ++k) {
            cuts.push_back({row_at + k, 4096});
            cuts.push_back({row_at + after_text + k, 4096});
        }
        for (const harness::cuts& cut : cuts) {
            string d = convert_difference(input, cut);
            if (!d.empty()) {
                ADD_FAILURE() << d;
                return;
            }
        }
    }
}

// Elements larger than the output buffer are escaped piece by piece; with
// markup, entities and escaped quotes dense all through long values, the
// pieces end inside '<' runs, before entity names and between a backslash
// and its quote.
TEST(ModelVsConversion, AgreesOnValuesLargerThanTheOutputBuffer)
{
    generator g(0x6c6f6e67);
    for (int i = 0; i < 12; ++i) {
        string text, place;
        while (text.size() < 30000 + 3000 * static_cast<size_t>(i))
            text += g.free_text();
        while (place.size() < 40000)
            place += g.free_text();
        for (string* v : {&text, &place}) {
            string clean;
            for (char c : *v)
                if (c != '\'' || (!clean.empty() && clean.back() == '\\'))
                    clean += c;
            if (!clean.empty() && clean.back() == '\\')
                clean += 'x';
            *v = clean;
        }
        string input = model::head() + " (1,2,3,'" + text + "',4,'lc','dc','" + place + "');\n";
        ASSERT_EQ(model::convert(input).parse_result, 0) << "the row is well-formed";
        string d = convert_difference(input, g.cuts());
        if (!d.empty()) {
            ADD_FAILURE() << "case " << i << ": " << d.substr(0, 2000);
            return;
        }
    }
}

TEST(ModelVsStrup, AgreesWithTheModelOnRandomValues)
{
    generator g(0x737472);
    scratch_buffer sb;
    for (int i = 0; i < STRUP_CASES; ++i) {
        string v = g.free_text();
        if (g.chance(1))
            v = string(1000 + g.below(3000), '&') + v;  // grows the scratch buffer now and then
        string want = model::strup(v);
        size_t before = glob_busize;
        string got = real_strup(v);
        // The scratch buffer never shrinks, has room for the worst case
        // after each value, and when it grows, grows to exactly that.
        size_t need = 5 * v.size() + 1;
        bool capacity_ok = glob_busize >= before && glob_busize >= need &&
                           (glob_busize == before || glob_busize == need);
        if (got != want || !capacity_ok) {
            ADD_FAILURE() << "value \"" << show(v) << "\"\n  model: \"" << show(want)
                          << "\"\n  strup: \"" << show(got) << "\" capacity " << before << " -> "
                          << glob_busize;
            return;
        }
    }
}

}  // namespace
