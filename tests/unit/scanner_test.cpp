// Token streams of the scanner, fed from memory through the harness: the
// documented streams (tests/support/token_cases, shared with the model's
// tests) whatever the read sizes; buffer growth for long tokens and the
// sizes of the reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump_text.h"
#include "src/yy.h"
#include "harness.h"
#include "memory_io.h"
#include "src/simd.h"
#include "token_cases.h"

using namespace kelvarin;

using namespace std::string_literals;
using harness::token;
using dump::HEAD;

namespace {

// A token; value tokens carry their whole text as value.
token tok(int code, const std::string& text)
{
    bool valued = code == NUMBER || code == STRING || code == DQSTRING;
    return token{code, text, valued ? text : std::string()};
}
token num(const std::string& t) { return tok(NUMBER, t); }
const token RP = tok(RPAREN, ")");
const token CM = tok(COMMA, ",");
const token STRAY_E = tok(STRAY, "e");

// Some larger inputs: rows of a dump with long values, several lines.
std::vector<std::string> generated_inputs()
{
    std::vector<std::string> v;
    std::string dumpfile;
    for (int i = 0; i < 60; ++i) {
        std::string body(static_cast<size_t>(i * 137 % 900), static_cast<char>('A' + i % 26));
        body += "\\'x\\\\y\n\"\xc3\xa9";
        dumpfile += dump::line({{std::to_string(i), "-12.5e-0" + std::to_string(i % 10), "0.000001",
                                 body, "1", "2010-01-01 00:00:00", "2009-01-01 00:00:00", "Stadt"},
                                {"-" + std::to_string(i), "1", "2", "x", "3", "a", "b", "c"}});
    }
    v.push_back(dumpfile);
    std::string numbers;
    for (int i = 0; i < 4000; ++i)
        numbers += std::to_string(i * 7919 % 100000) + "." + std::to_string(i % 97) + "e-" +
                   std::to_string(10 + i % 90) + (i % 3 ? "," : " ");
    v.push_back(numbers);
    std::string mixed;
    for (int i = 0; i < 3000; ++i)
        mixed += (i % 5 == 0 ? HEAD : HEAD.substr(0, static_cast<size_t>(i % 110))) + "'" +
                 std::string(static_cast<size_t>(i % 40), 'q') + "\0'\"x\"\r\n"s;
    v.push_back(mixed);
    return v;
}

const std::vector<harness::cuts> CUTS = {{1}, {2}, {3, 5, 7}, {8191}, {}};

}  // namespace

TEST(Scanner, TokenStreams)
{
    for (const token_cases::lex_case& c : token_cases::streams()) {
        SCOPED_TRACE(c.name);
        auto r = harness::lex_all(c.input);
        EXPECT_EQ(r.tokens, c.tokens);
        EXPECT_EQ(r.final_mode, c.final_mode);
    }
}

TEST(Scanner, StreamDoesNotDependOnReadSizes)
{
    std::vector<std::string> inputs;
    for (const token_cases::lex_case& c : token_cases::streams())
        inputs.push_back(c.input);
    for (const std::string& g : generated_inputs())
        inputs.push_back(g);
    for (const std::string& in : inputs) {
        auto whole = harness::lex_all(in, {in.size() + 1});
        for (const harness::cuts& cut : CUTS) {
            SCOPED_TRACE(testing::PrintToString(cut) + " over " +
                         testing::PrintToString(in.substr(0, 60)));
            auto r = harness::lex_all(in, cut);
            EXPECT_EQ(r.tokens, whole.tokens);
            EXPECT_EQ(r.final_mode, whole.final_mode);
        }
    }
}

TEST(Scanner, GeneratedInputsGiveTheirRows)
{
    // The generated dump must really be made of the tokens it was built
    // from, or the comparison above would prove little.
    auto r = harness::lex_all(generated_inputs()[0]);
    size_t inserts = 0, newlines = 0, rparens = 0, strings = 0;
    for (const token& t : r.tokens) {
        inserts += t.code == INSERT;
        newlines += t.code == NEWLINE;
        rparens += t.code == RPAREN;
        strings += t.code == STRING;
        EXPECT_NE(t.code, STRAY);
        EXPECT_NE(t.code, DQSTRING);
    }
    EXPECT_EQ(inserts, 60u);
    EXPECT_EQ(newlines, 60u);
    EXPECT_EQ(rparens, 120u);
    EXPECT_EQ(strings, 480u);
}

TEST(Scanner, NumberStraddlingAReadBoundary)
{
    // Every split point of the number falls on byte 8192 once. A plus sign
    // in the exponent ends the number at its fraction, wherever the read
    // ends.
    struct {
        std::string number;
        std::vector<token> tokens;
    } const table[] = {
        {"-123456.789012e-34", {num("-123456.789012e-34"), CM}},
        {"-123456.789012e+34", {num("-123456.789012"), STRAY_E, num("34"), CM}},
    };
    for (const auto& c : table) {
        for (size_t before = 1; before <= c.number.size(); ++before) {
            SCOPED_TRACE(c.number + ", " + std::to_string(before) + " bytes before the boundary");
            std::string in = std::string(8192 - before, ' ') + c.number + ",";
            for (const harness::cuts& cut : {harness::cuts{}, harness::cuts{8192}}) {
                auto r = harness::lex_all(in, cut);
                EXPECT_EQ(r.tokens, c.tokens);
            }
        }
    }
}

TEST(Scanner, ZeroBytesOfABodyStraddlingAReadBoundary)
{
    // Every split point of the body falls on byte 8192 once: the 0 bytes
    // before, at and after the boundary are all text, and the value still
    // ends at the first of them.
    const std::string body = "ab\0cd\0\0ef\0"s;
    const std::vector<token> want = {token{STRING, body, "ab"}, CM};
    for (size_t before = 1; before <= body.size() + 1; ++before) {
        SCOPED_TRACE(std::to_string(before) + " bytes before the boundary");
        std::string in = std::string(8192 - before, ' ') + "'" + body + "',";
        for (const harness::cuts& cut : {harness::cuts{}, harness::cuts{8192}, harness::cuts{8192, 1}}) {
            auto r = harness::lex_all(in, cut);
            EXPECT_EQ(r.tokens, want);
        }
    }
}

TEST(Scanner, LongBodiesGrowTheBuffer)
{
    struct {
        size_t body;
        size_t capacity;
    } const table[] = {{16382, 16384}, {16383, 32768}, {40000, 65536}};
    for (const auto& c : table) {
        std::string body;
        for (size_t i = 0; i < c.body; ++i)
            body += static_cast<char>('a' + i % 26);
        for (const harness::cuts& cut : {harness::cuts{}, harness::cuts{1}, harness::cuts{3, 5, 7}}) {
            SCOPED_TRACE(std::to_string(c.body) + " bytes, reads " + testing::PrintToString(cut));
            auto r = harness::lex_all("('" + body + "')", cut);
            ASSERT_EQ(r.tokens.size(), 3u);
            EXPECT_EQ(r.tokens[1].code, STRING);
            EXPECT_TRUE(r.tokens[1].text == body);
            EXPECT_TRUE(r.tokens[1].value == body);
            EXPECT_EQ(r.tokens[2], RP);
            // The storage keeps its size after the end of input.
            EXPECT_EQ(the_scanner.storage.size, c.capacity);
        }
    }
}

TEST(Scanner, Reads)
{
    // Empty input: one read, which finds the end.
    auto empty = harness::lex_all("");
    EXPECT_EQ(empty.reads, 1u);
    EXPECT_TRUE(empty.tokens.empty());

    // A number at the very end: the read that finds the end is the last one.
    auto number = harness::lex_all("12");
    EXPECT_EQ(number.tokens, std::vector<token>{num("12")});
    EXPECT_EQ(number.reads, 2u);

    // Short tokens: every request is for 8192 bytes. A long token leaves
    // less room beside it, never more.
    std::string rows = generated_inputs()[0];
    auto r = harness::lex_all(rows, {1000});
    ASSERT_GT(r.requests.size(), 20u);
    for (size_t want : r.requests)
        EXPECT_EQ(want, 8192u);

    for (const harness::cuts& cut : CUTS) {
        SCOPED_TRACE(testing::PrintToString(cut));
        auto l = harness::lex_all("'" + std::string(50000, 'z') + "'(" + rows, cut);
        ASSERT_FALSE(l.requests.empty());
        EXPECT_LE(*std::max_element(l.requests.begin(), l.requests.end()), 8192u);
        EXPECT_GT(*std::min_element(l.requests.begin(), l.requests.end()), 0u);
        if (cut == harness::cuts{1}) {  // the token takes up room byte by byte
            EXPECT_LT(*std::min_element(l.requests.begin(), l.requests.end()), 8192u);
        }
    }
}

// The block searches read past the end of the data. What they may find
// there is fixed: after every refill, also one that holds less than the
// one before, the two end markers and the padding after them are 0 bytes.
TEST(Scanner, EndMarkersAndPaddingAreZeroAfterEveryRefill)
{
    const std::string input = std::string(9000, 'x') + "('" + std::string(300, 'y') + "'," +
                              std::string(5000, 'z') + "12";
    const std::vector<size_t> cuts = {8192, 3, 8192, 1, 40, 8192};
    size_t next = 0;
    memory_io::start(input, [&cuts, next]() mutable { return cuts[next++ % cuts.size()]; });
    size_t tokens = 0;
    for (;;) {
        int code = yylex();
        if (code == NUMBER || code == STRING)
            std::free(yylval);
        const char* end = the_scanner.storage.data_end;
        for (size_t k = 0; k < 2 + simd::PAD; ++k)
            ASSERT_EQ(end[k], '\0') << "byte " << k << " after the data, token " << tokens;
        if (code == 0)
            break;
        ++tokens;
    }
    EXPECT_EQ(tokens, 4u);
    memory_io::stop();
}
