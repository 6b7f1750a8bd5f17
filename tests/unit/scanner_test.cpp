// Token streams of the scanner, fed from memory through the harness: the
// tokens, their texts and values and the final mode, whatever the read
// sizes; buffer growth for long tokens and the sizes of the reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dump_text.h"
#include "flexer.h"
#include "harness.h"
#include "memory_io.h"
#include "simd.h"
#include "parser.h"

using namespace std::string_literals;
using harness::token;
using dump::HEAD;

namespace {

// A token; value tokens carry their whole text as value unless told.
token tok(int code, const std::string& text)
{
    bool valued = code == NUMBER || code == STRING || code == DQSTRING;
    return token{code, text, valued ? text : std::string()};
}
token num(const std::string& t) { return tok(NUMBER, t); }
token str(const std::string& t) { return tok(STRING, t); }
token str(const std::string& t, const std::string& value) { return token{STRING, t, value}; }
token dq(const std::string& t) { return tok(DQSTRING, t); }
const token LP = tok(LPAREN, "(");
const token RP = tok(RPAREN, ")");
const token CM = tok(COMMA, ",");
const token SC = tok(SEMICOLON, ";");
const token NL = tok(NEWLINE, "\n");
const token INS = tok(INSERT, HEAD);
token stray(char c) { return tok(STRAY, std::string(1, c)); }

// The tokens of text that has no digit, minus sign, quote, semicolon, line
// feed or statement head in it: each byte stands alone, and only the
// parentheses, commas and the STRAY bytes give tokens.
std::vector<token> one_by_one(const std::string& s)
{
    std::vector<token> r;
    for (char c : s) {
        switch (c) {
        case '(': r.push_back(LP); break;
        case ')': r.push_back(RP); break;
        case ',': r.push_back(CM); break;
        case ':': case 'a': case 'c': case 'e': case 'p': case 's': r.push_back(stray(c)); break;
        default: break;
        }
    }
    return r;
}

std::string with_byte(std::string s, size_t at, char c)
{
    s[at] = c;
    return s;
}

struct lex_case {
    const char* name;
    std::string input;
    std::vector<token> tokens;
    int mode;  // yy_start after the end of input
};

std::vector<lex_case> cases()
{
    std::vector<lex_case> v = {
        // Worked streams.
        {"statement line", HEAD + " (12,-3.5,'it\\'s',0);\r\n",
         {INS, LP, num("12"), CM, num("-3.5"), CM, str("it\\'s"), CM, num("0"), RP, SC, NL}, NORMAL},
        {"tie breaks", "(1,'','x''y',1.5e-5)",
         {LP, num("1"), CM, CM, str("x"), str("y"), CM, num("1.5"), stray('e'), num("-5"), RP}, NORMAL},
        {"head not the literal", "INSERT INTO `bugs` VALUES (7);\n",
         {stray('s'), LP, num("7"), RP, SC, NL}, NORMAL},

        // Numbers.
        {"negative fraction", "-3.25", {num("-3.25")}, NORMAL},
        {"leading zeros", "007", {num("007")}, NORMAL},
        {"full stop without digits", "5.,", {num("5"), CM}, NORMAL},
        {"full stop at the end", "5.", {num("5")}, NORMAL},
        {"two-digit exponent", "1.5e-05", {num("1.5e-05")}, NORMAL},
        {"exponent without minus", "1.5e05,", {num("1.5e05"), CM}, NORMAL},
        {"one-digit exponent", "1.5e-5", {num("1.5"), stray('e'), num("-5")}, NORMAL},
        {"one-digit exponent, no minus", "1.5e5", {num("1.5"), stray('e'), num("5")}, NORMAL},
        {"e at the end", "1.5e", {num("1.5"), stray('e')}, NORMAL},
        {"e and minus at the end", "1.5e-", {num("1.5"), stray('e')}, NORMAL},
        {"capital E", "1.5E-05", {num("1.5"), num("-05")}, NORMAL},
        {"exponent without fraction", "1e5", {num("1"), stray('e'), num("5")}, NORMAL},
        {"three-digit exponent", "1.5e-123", {num("1.5e-12"), num("3")}, NORMAL},
        {"two full stops", "12.34.56", {num("12.34"), num("56")}, NORMAL},
        {"plus sign", "+5", {num("5")}, NORMAL},
        {"minus between numbers", "1-2", {num("1"), num("-2")}, NORMAL},
        {"double minus", "--5", {num("-5")}, NORMAL},
        {"lone minus", "-", {}, NORMAL},
        {"minus before a full stop", "-.5", {num("5")}, NORMAL},

        // Quotes.
        {"empty single-quoted", "''", {}, NORMAL},
        {"empty double-quoted", "\"\"", {}, NORMAL},
        {"doubled quote", "'it''s'", {str("it"), str("s")}, NORMAL},
        {"escaped quote", "'a\\'b'", {str("a\\'b")}, NORMAL},
        {"backslash before the closing quote", "'x\\',1)", {str("x\\',1)")}, IN_SQUOTE},
        {"two backslashes before a quote", "'x\\\\',1)'", {str("x\\\\',1)")}, NORMAL},
        {"three backslashes before a quote", "'x\\\\\\'y',2", {str("x\\\\\\'y"), CM, num("2")}, NORMAL},
        {"escaped double quote", "\"a\\\"b\"", {dq("a\\\"b")}, NORMAL},
        {"line feed inside quotes", "'a\nb'\n", {str("a\nb"), NL}, NORMAL},
        {"double quote inside single quotes", "'say \"hi\"'", {str("say \"hi\"")}, NORMAL},
        {"single quote inside double quotes", "\"it's\"", {dq("it's")}, NORMAL},
        {"double-quoted string", "\"q\"", {dq("q")}, NORMAL},
        {"head inside quotes", "'" + HEAD + "'", {str(HEAD)}, NORMAL},
        {"head inside double quotes", "\"" + HEAD + "\"", {dq(HEAD)}, NORMAL},

        // Words.
        {"NULL", "NULL", {}, NORMAL},
        {"null", "null", {}, NORMAL},
        {"false", "false", {stray('a'), stray('s'), stray('e')}, NORMAL},
        {"true", "true", {stray('e')}, NORMAL},
        {"insert in small letters", "insert", {stray('s'), stray('e')}, NORMAL},
        {"colon and capitals", ":ACEPS", {stray(':')}, NORMAL},

        // White space and other bytes.
        {"space, tab, carriage return", " \t\r\n \t\r", {NL}, NORMAL},
        {"high bytes outside quotes", "\x80\xff(\xc3\xa9)", {LP, RP}, NORMAL},
        {"high bytes inside quotes", "'\xc3\xa9\x80\xff'", {str("\xc3\xa9\x80\xff")}, NORMAL},

        // 0 bytes.
        {"0 byte outside quotes", "\0(\0"s, {LP}, NORMAL},
        {"0 byte ends a number", "12\0" "34"s, {num("12"), num("34")}, NORMAL},
        {"0 byte inside a body", "'ab\0cd'"s, {str("ab\0cd"s, "ab")}, NORMAL},
        {"body of one 0 byte", "'\0'"s, {str("\0"s, "")}, NORMAL},
        {"0 byte inside double quotes", "\"\0x\""s, {token{DQSTRING, "\0x"s, ""}}, NORMAL},
        {"0 byte at the end of an open body", "'a\0"s, {str("a\0"s, "a")}, IN_SQUOTE},

        // End of input.
        {"empty input", "", {}, NORMAL},
        {"ending inside a body", "'abc", {str("abc")}, IN_SQUOTE},
        {"ending inside a double-quoted body", "\"abc", {dq("abc")}, IN_DQUOTE},
        {"ending after a lone quote", "'", {}, IN_SQUOTE},
        {"ending after a lone double quote", "(\"", {LP}, IN_DQUOTE},
        {"ending after an escaped quote", "'a\\'", {str("a\\'")}, IN_SQUOTE},

        // The head.
        {"head", HEAD, {INS}, NORMAL},
        {"head then what follows", HEAD + "S (", {INS, LP}, NORMAL},
        {"head twice", HEAD + HEAD, {INS, INS}, NORMAL},
    };

    // A head that differs from the literal in one byte, or that the input
    // cuts short, is matched one byte at a time.
    const std::string variants[] = {
        "INSERT  INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, `nearby_place`) VALUES",
        "INSERT INTO `bugz` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, `nearby_place`) VALUES",
        "INSERT INTO `bugs` (`id`, `lat`, `lon`, `text`, `type`, `last_changed`, `date_created`, `nearby_place`) VALUES",
        "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, `nearby_place) VALUES",
        "insert into `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, `nearby_place`) values",
        with_byte(HEAD, 109, 's'),   // fails at the head's last byte
        with_byte(HEAD, 1, 'n'),
        with_byte(HEAD, 60, '\t'),
        HEAD.substr(0, 1),
        HEAD.substr(0, 50),
        HEAD.substr(0, 109),         // the head cut short by the end of input
    };
    for (const std::string& h : variants)
        v.push_back({"head with one byte different", h, one_by_one(h), NORMAL});
    std::string with_nul = with_byte(HEAD, 40, '\0');
    v.push_back({"head with a 0 byte", with_nul + " (", one_by_one(with_nul + " ("), NORMAL});
    v.push_back({"head cut short, then a row", HEAD.substr(0, 100) + "(1)",
                 [] {
                     auto t = one_by_one(HEAD.substr(0, 100));
                     t.insert(t.end(), {LP, num("1"), RP});
                     return t;
                 }(),
                 NORMAL});
    return v;
}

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
    for (const lex_case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto r = harness::lex_all(c.input);
        EXPECT_EQ(r.tokens, c.tokens);
        EXPECT_EQ(r.final_mode, c.mode);
    }
}

TEST(Scanner, StreamDoesNotDependOnReadSizes)
{
    std::vector<std::string> inputs;
    for (const lex_case& c : cases())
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
    // Every split point of the number falls on byte 8192 once.
    const std::string number = "-123456.789012e-34";
    for (size_t before = 1; before <= number.size(); ++before) {
        SCOPED_TRACE(before);
        std::string in = std::string(8192 - before, ' ') + number + ",";
        for (const harness::cuts& cut : {harness::cuts{}, harness::cuts{8192}}) {
            auto r = harness::lex_all(in, cut);
            EXPECT_EQ(r.tokens, (std::vector<token>{num(number), CM}));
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
            EXPECT_EQ(yy.size, c.capacity);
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
        const char* end = yy.data_end;
        for (size_t k = 0; k < 2 + simd::PAD; ++k)
            ASSERT_EQ(end[k], '\0') << "byte " << k << " after the data, token " << tokens;
        if (code == 0)
            break;
        ++tokens;
    }
    EXPECT_EQ(tokens, 4u);
    memory_io::stop();
}
