// The parser through whole conversions: accepted dumps, the one message of
// a syntax error with the rows written before it, and how much input is
// read once the parse has stopped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump_text.h"
#include "src/yy.h"
#include "harness.h"

using namespace kelvarin;

using namespace std::string_literals;
using dump::HEAD;
using dump::row;

namespace {

const row R1{"1", "13.5", "52.25", "first", "2", "2010-01-01 00:00:00", "2009-01-01 00:00:00", "Berlin"};
const row R2{"2", "-0.5", "51.75", "second", "0", "2011-02-03 04:05:06", "2008-01-01 12:00:00", "Paris"};
const row R3{"3", "7", "8", "third", "1", "c", "d", "e"};

std::string document(const std::vector<row>& rows)
{
    std::string s = dump::DOC_HEAD;
    for (const row& r : rows)
        s += dump::element(r);
    return s + dump::DOC_TAIL;
}

const std::vector<harness::cuts> CUTS = {{}, {1}, {3, 5, 7}};

struct error_case {
    const char* name;
    std::string input;
    std::vector<row> written;  // rows completed before the offending token
    std::string token_text;    // the offending token's text in the message
};

}  // namespace

TEST(Parser, EmptyInput)
{
    auto c = harness::convert("");
    EXPECT_EQ(c.out, dump::DOC_HEAD + dump::DOC_TAIL);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(c.parse_result, 0);
}

TEST(Parser, AcceptedDumps)
{
    const std::string lf = dump::line({R1, R2}) + dump::line({R3});
    // The same dump with white space between the tokens and CR LF line ends.
    const std::string spaced =
        HEAD + " \t( 1 ,13.5,\t52.25 , 'first',2,'2010-01-01 00:00:00' ,'2009-01-01 00:00:00','Berlin' )\r ,"
               "(2,-0.5,51.75,'second',0,'2011-02-03 04:05:06','2008-01-01 12:00:00','Paris') ; \r\n" +
        HEAD + "(3,7,8,'third',1,'c','d','e');\r\n";
    row multiline = R1;
    multiline.text = "line one\nline two\n";
    multiline.nearby_place = "\n";
    const std::string zeros = HEAD +
        "\0(\0" "1,13.5,\0" "52.25,'first',2,'2010-01-01 00:00:00','2009-01-01 00:00:00','Berlin'\0)\0;\0\n"s;
    const row exponents{"9", "1.5e-05", "-0.25e99", "t", "-0", "a", "b", "c"};
    const row unsigned_exponents{"10", "1.5e05", "-2.5e-99", "t", "3.0e00", "a", "b", "c"};
    // Values with several 0 bytes: each ends at its first.
    const std::string nul_values = HEAD +
        " (4,5,6,'ab\0cd\0ef',7,'lc\0\0x','dc','\0np\0\0q\0'),(5,6,7,'t\0\0\0',8,'l','d','np');\n"s;
    // Tight rows but for a blank after a free text: the first after its
    // text, the second after its nearby place.
    const std::string blank_after_text =
        HEAD + "(1,13.5,52.25,'first' ,2,'2010-01-01 00:00:00','2009-01-01 00:00:00','Berlin'),"
               "(2,-0.5,51.75,'second',0,'2011-02-03 04:05:06','2008-01-01 12:00:00','Paris'\t);\n";
    // Rows kept whole one after the other, and a row among them that is
    // not: its text or its nearby place ends at a 0 byte.
    row text_nul = R2, place_nul = R2;
    text_nul.text = "sec\0ond"s;
    place_nul.nearby_place = "Pa\0ris"s;
    row text_nul_out = text_nul, place_nul_out = place_nul;
    text_nul_out.text = "sec";
    place_nul_out.nearby_place = "Pa";
    // One row per statement, the next head right after each line feed.
    const std::string one_per_statement = dump::line({R1}) + dump::line({R2}) + dump::line({R1});
    struct {
        const char* name;
        std::string input;
        std::vector<row> rows;
    } const table[] = {
        {"LF line ends", lf, {R1, R2, R3}},
        {"one row per statement", one_per_statement, {R1, R2, R1}},
        {"a blank after the comma between rows", HEAD + " " + R1.dumped() + ", " + R2.dumped() + ";\n", {R1, R2}},
        {"rows kept whole around one that is not", dump::line({R1, text_nul, R1, place_nul, R2}),
         {R1, text_nul_out, R1, place_nul_out, R2}},
        {"a blank after a free text", blank_after_text, {R1, R2}},
        {"white space and CR LF", spaced, {R1, R2, R3}},
        {"0 bytes between tokens", zeros, {R1}},
        {"values with line feeds", dump::line({multiline, R2}), {multiline, R2}},
        {"numbers with exponents", dump::line({R1, exponents, exponents}), {R1, exponents, exponents}},
        {"exponents without a sign", dump::line({unsigned_exponents, R2}), {unsigned_exponents, R2}},
        {"values with several 0 bytes", nul_values,
         {{"4", "5", "6", "ab", "7", "lc", "dc", ""}, {"5", "6", "7", "t", "8", "l", "d", "np"}}},
        {"numbers the scanner trims", HEAD + " (1,5.,+7,'t',--2,'a','b','c'),(1,5.,+7,'t',--2,'a','b','c');\n",
         {{"1", "5", "7", "t", "-2", "a", "b", "c"}, {"1", "5", "7", "t", "-2", "a", "b", "c"}}},
    };
    for (const auto& t : table) {
        for (const std::string& input : {t.input, dump::without_gap(t.input)}) {
            for (const auto& cut : CUTS) {
                SCOPED_TRACE(std::string(t.name) + " " + testing::PrintToString(cut) +
                             (input == t.input ? "" : " without gaps"));
                auto c = harness::convert(input, cut);
                EXPECT_EQ(c.out, document(t.rows));
                EXPECT_EQ(c.err, "");
                EXPECT_EQ(c.parse_result, 0);
                EXPECT_EQ(c.consumed, input.size());
            }
        }
    }
}

TEST(Parser, SyntaxErrors)
{
    const std::string r1 = R1.dumped();
    const std::string r2 = R2.dumped();
    const std::string line1 = dump::line({R1});
    const std::vector<error_case> table = {
        // One case for each kind of offending token.
        {"LPAREN at a line start", line1 + "(", {R1}, "("},
        {"RPAREN after a comma between rows", HEAD + " " + r1 + ",)", {R1}, ")"},
        {"COMMA inside a row", HEAD + " " + r1 + ",(1,,", {R1}, ","},
        {"SEMICOLON: a statement without rows", HEAD + ";\n", {}, ";"},
        {"NUMBER at a line start", line1 + "-1.5e-07,", {R1}, "-1.5e-07"},
        {"STRING at a line start", "'it\\'s\nx'", {}, "it\\'s\nx"},
        {"DQSTRING in a row", HEAD + " " + r1 + ",(1,2,3,\"q\\\"x\"", {R1}, "q\\\"x"},
        {"STRAY", line1 + "a", {R1}, "a"},
        {"STRAY colon", ":", {}, ":"},
        {"INSERT: two statements on one line", HEAD + " " + r1 + ";" + line1, {R1}, HEAD},
        {"NEWLINE: a blank line after the last statement", line1 + "\n", {R1}, "\n"},
        {"end of input inside a statement", line1 + HEAD, {R1}, ""},

        // Edge cases of the grammar.
        {"missing final line feed", HEAD + " " + r1 + "," + r2 + ";", {R1, R2}, ""},
        {"blank line first", "\n" + line1, {}, "\n"},
        {"blank line between statements", line1 + "\n" + dump::line({R2}), {R1}, "\n"},
        {"row of seven values", HEAD + " " + r1 + ",(1,2,3,'t',4,'lc','dc');\n", {R1}, ")"},
        {"row of nine values", HEAD + " (1,2,3,'t',4,'lc','dc','np','x');\n", {}, ","},
        {"double-quoted value", HEAD + " (1,2,3,\"t\",4,'lc','dc','np');\n", {}, "t"},
        {"empty quoted value", HEAD + " (1,2,3,'',4,'lc','dc','np');\n", {}, ","},
        {"empty quoted last value", HEAD + " (1,2,3,'t',4,'lc','dc','');\n", {}, ")"},
        {"NULL value", line1 + HEAD + " (1,2,3,NULL,4,'lc','dc','np');\n", {R1}, ","},
        {"quoted id", HEAD + " ('1',2,3,'t',4,'lc','dc','np');\n", {}, "1"},
        {"number in a string column", HEAD + " (1,2,3,4.5,4,'lc','dc','np');\n", {}, "4.5"},
        {"line feed after the head", HEAD + "\n" + r1 + ";\n", {}, "\n"},
        {"line feed between rows", HEAD + " " + r1 + ",\n" + r2 + ";\n", {R1}, "\n"},
        {"no semicolon", HEAD + " " + r1 + "," + r2 + "\n" + line1, {R1, R2}, "\n"},
        {"table definition", "CREATE TABLE `bugs` (\n", {}, "s"},
        {"comment line", "-- dump of bugs\n" + line1, {}, "p"},
        {"versioned comment", "/*!40101 SET NAMES utf8 */;\n", {}, "40101"},
        {"end of input inside a value", HEAD + " " + r1 + ",(5,6,7,'par", {R1}, ""},
        {"end of input after a comma", line1 + HEAD + " " + r2 + ",(5,6", {R1, R2}, ""},
        {"end of input after the head", HEAD, {}, ""},

        // After rows written whole one after the other, a statement line
        // that is not one.
        {"a head into another table", dump::line({R1, R2}) + "INSERT INTO `bugz`" + HEAD.substr(18) + " " + r1 + ";\n",
         {R1, R2}, "("},
        {"a head without rows after rows", dump::line({R1, R2}) + HEAD + ";\n", {R1, R2}, ";"},
        {"a head and a blank without rows after rows", dump::line({R1, R2}) + HEAD + " ;\n", {R1, R2}, ";"},

        // Rows that look whole but are not.
        {"one-digit exponent", HEAD + " " + r1 + ",(1,1.5e-5,3,'t',4,'lc','dc','np');\n", {R1}, "e"},
        {"one-digit exponent, doubled comma", HEAD + " " + r1 + ",(1,1.5e-5,,3,'t',4,'lc','dc','np');\n", {R1}, "e"},
        {"capital E", HEAD + " " + r1 + ",(1,1.5E-05,3,'t',4,'lc','dc','np');\n", {R1}, "-05"},
        {"three-digit exponent", HEAD + " " + r1 + ",(1,2,1.5e-123,'t',4,'lc','dc','np');\n", {R1}, "3"},
        {"exponent with a plus sign", HEAD + " " + r1 + ",(1,1.5e+05,3,'t',4,'lc','dc','np');\n", {R1}, "e"},
        {"exponent with a plus sign, last number", HEAD + " " + r1 + ",(1,2,3,'t',2.5e+12,'lc','dc','np');\n", {R1}, "e"},
        {"capital E with a plus sign", HEAD + " " + r1 + ",(1,1.5E+05,3,'t',4,'lc','dc','np');\n", {R1}, "05"},
        {"exponent without digits", HEAD + " " + r1 + ",(1,1.5e,3,'t',4,'lc','dc','np');\n", {R1}, "e"},
        {"exponent of a minus without digits", HEAD + " " + r1 + ",(1,2,1.5e-,'t',4,'lc','dc','np');\n", {R1}, "e"},
        {"value ending in a backslash", HEAD + " " + r1 + ",(1,2,3,'C:\\\\',4,'lc','dc','np');\n", {R1}, "c"},
        {"0 byte in a number", HEAD + " " + r1 + ",(1,2\0" "5,3,'t',4,'lc','dc','np');\n"s, {R1}, "5"},
        {"row without its parenthesis", HEAD + " " + r1 + ",(1,2,3,'t',4,'lc','dc','np';\n", {R1}, ";"},
    };
    for (const error_case& t : table) {
        for (const std::string& input : {t.input, dump::without_gap(t.input)}) {
            for (const auto& cut : CUTS) {
                SCOPED_TRACE(std::string(t.name) + " " + testing::PrintToString(cut) +
                             (input == t.input ? "" : " without gaps"));
                auto c = harness::convert(input, cut);
                EXPECT_EQ(c.out, document(t.written));
                EXPECT_EQ(c.err, "error: syntax error " + t.token_text + "\n");
                EXPECT_EQ(c.parse_result, 1);
            }
        }
    }
}

// The message prints the offending token as a C string; the 0 that ends it
// for the print must not stay in the input, or the scanner reads on from a
// changed byte (a string's closing quote overwritten runs the string on).
TEST(Parser, TheScannerReadsOnAfterASyntaxError)
{
    auto tok = [](int code, const std::string& text) {
        bool valued = code == NUMBER || code == STRING || code == DQSTRING;
        return harness::token{code, text, valued ? text : std::string()};
    };
    const harness::token comma = tok(COMMA, ",");
    const harness::token rparen = tok(RPAREN, ")");
    const struct {
        const char* name;
        std::string input;
        std::vector<harness::token> rest;  // the tokens after the offending one
    } table[] = {
        {"STRING before its closing quote", HEAD + " ('abc',1)", {comma, tok(NUMBER, "1"), rparen}},
        {"DQSTRING before its closing quote", HEAD + " (1,2,3,\"q\",4)", {comma, tok(NUMBER, "4"), rparen}},
        {"STRING with a 0 byte", HEAD + " ('a\0b',1)"s, {comma, tok(NUMBER, "1"), rparen}},
        {"NUMBER before a comma", "12,3", {comma, tok(NUMBER, "3")}},
        {"STRAY before a STRAY", "ace", {tok(STRAY, "c"), tok(STRAY, "e")}},
        {"INSERT before a blank", HEAD + " " + HEAD + " (7)", {tok(LPAREN, "("), tok(NUMBER, "7"), rparen}},
    };
    for (const auto& t : table) {
        for (const auto& cut : CUTS) {
            SCOPED_TRACE(std::string(t.name) + " " + testing::PrintToString(cut));
            EXPECT_EQ(harness::tokens_after_parse(t.input, cut), t.rest);
        }
    }
}

TEST(Parser, NothingIsReadAfterTheOffendingToken)
{
    std::string rest;
    for (int i = 0; i < 20000; ++i)
        rest += dump::line({R1, R2});
    const std::string line1 = dump::line({R1});
    const std::string no_newline = line1.substr(0, line1.size() - 1);
    // With one byte per read, the scanner reads exactly up to the end of the
    // offending token, and one byte beyond where its end cannot be known
    // before (a number).
    struct {
        const char* name;
        std::string prefix;
        size_t consumed;
    } const table[] = {
        {"STRAY", line1 + "a", line1.size() + 1},
        {"blank line", line1 + "\n", line1.size() + 1},
        {"second head on a line", no_newline + HEAD, no_newline.size() + HEAD.size()},
        {"number at a line start", "12,", 3},
        {"double-quoted id", HEAD + " (\"1\"", HEAD.size() + 5},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        std::string input = t.prefix + rest;
        auto one = harness::convert(input, {1});
        EXPECT_EQ(one.parse_result, 1);
        EXPECT_EQ(one.consumed, t.consumed);
        auto blocks = harness::convert(input);
        EXPECT_EQ(blocks.parse_result, 1);
        EXPECT_EQ(blocks.out, one.out);
        EXPECT_LE(blocks.consumed, t.prefix.size() + 8192);
        EXPECT_GT(input.size(), 100 * blocks.consumed);
    }
}

TEST(Parser, MemoryDoesNotGrowWithTheInput)
{
    // Rows are released as they are written: many short rows leave the
    // scanner's buffer at its first size.
    std::string input;
    for (int i = 0; i < 4000; ++i)
        input += dump::line({R1, R2, R3});
    // One statement line of many rows.
    input += HEAD + " " + R1.dumped();
    for (int i = 0; i < 3000; ++i)
        input += "," + R2.dumped();
    input += ";\n";
    for (const auto& cut : CUTS) {
        SCOPED_TRACE(testing::PrintToString(cut));
        auto c = harness::convert(input, cut);
        EXPECT_EQ(c.parse_result, 0);
        EXPECT_EQ(c.consumed, input.size());
        EXPECT_EQ(the_scanner.storage.size, 16384u);
    }
}

// Only the token in progress is carried over a read: the values of a row
// read before it are not, so the row's layout changes neither the requests
// nor the memory. A body that spans two full reads leaves room for b - 1
// bytes beside it, b being where the body starts in the input.
TEST(Parser, OnlyTheTokenInProgressIsCarriedOver)
{
    const row r{"2", "13.5", "52.25", std::string(20000, 'x'), "0", "a", "b", "c"};
    const std::string input = dump::line({R1, r}) + "a";  // a syntax error after the line
    const size_t b = input.find("'xxx") + 1;
    ASSERT_LT(b, 8192u);
    auto c = harness::convert(input);
    EXPECT_EQ(c.err, "error: syntax error a\n");
    ASSERT_GE(c.requests.size(), 3u);
    EXPECT_EQ(c.requests[0], 8192u);
    EXPECT_EQ(c.requests[1], 8192u);
    EXPECT_EQ(c.requests[2], b - 1);
    EXPECT_EQ(c.out, document({R1, r}));
    EXPECT_EQ(the_scanner.storage.size, 32768u);
}

TEST(Parser, WhiteSpaceBetweenValuesCostsNoMemory)
{
    // A megabyte of blanks, then of 0 bytes, between the values of a row:
    // skipped bytes are never carried over, so the buffer keeps its size.
    for (char filler : {' ', '\0'}) {
        SCOPED_TRACE(int(filler));
        const std::string gap(1 << 20, filler);
        const std::string input = HEAD + " (1," + gap + "13.5," + gap + "52.25,'first'," + gap +
                                  "2,'2010-01-01 00:00:00','2009-01-01 00:00:00'," + gap +
                                  "'Berlin')" + gap + ";\n";
        for (const auto& cut : CUTS) {
            auto c = harness::convert(input, cut);
            EXPECT_EQ(c.err, "");
            EXPECT_EQ(c.out, document({R1}));
            EXPECT_EQ(the_scanner.storage.size, 16384u);
        }
    }
}

TEST(Parser, ValuesOfAMegabyteAndMoreSurviveTheReadsAfterThem)
{
    // A text of 2 MiB, then the rest of the row cut by reads: the storage
    // that holds the text is set aside rather than copied, and the row
    // comes out whole, also with a row after it.
    std::string text(2 << 20, 'x');
    for (size_t at = 0; at < text.size(); at += 4099)
        text[at] = 'y';
    const row big{"7", "1.5", "2.5", text, "1", "2010-01-01 00:00:00", "2009-01-01 00:00:00", "Rome"};
    const std::string input = dump::line({big, R2}) + dump::line({R1});
    for (const harness::cuts& cut : {harness::cuts{}, harness::cuts{1}, harness::cuts{8191, 3}}) {
        SCOPED_TRACE(testing::PrintToString(cut));
        auto c = harness::convert(input, cut);
        EXPECT_EQ(c.err, "");
        EXPECT_TRUE(c.out == document({big, R2, R1})) << dump::first_difference(c.out, document({big, R2, R1}));
    }
}

// A text with 0 bytes, placed so that each of its bytes in turn is the
// first of the second read: the text, held over the refill, still ends at
// its first 0 byte, on the fast path and on the token path alike.
TEST(Parser, ZeroBytesOfAValueAcrossAReadBoundary)
{
    const std::string text = "ab\0cd\0\0ef\0"s;
    const row second{"2", "3", "4", text, "5", "lc", "dc", "np"};
    row second_out = second;
    second_out.text = "ab";
    // Where the text starts when the row before it has an empty text.
    const row first_empty{"1", "2", "3", "", "4", "a", "b", "c"};
    const size_t text_at = (HEAD + " " + first_empty.dumped() + ",").size() + std::string("(2,3,4,'").size();
    for (size_t k = 0; k <= text.size(); ++k) {
        row first = first_empty;
        first.text = std::string(8192 - text_at - k, 'x');
        const std::string input = dump::line({first, second});
        ASSERT_EQ(input.compare(8192 - k, text.size(), text), 0) << "byte " << k << " of the text at 8192";
        for (const harness::cuts& cut : {harness::cuts{}, harness::cuts{8192, 1}}) {
            SCOPED_TRACE("byte " + std::to_string(k) + " of the text first in a read, reads " +
                         testing::PrintToString(cut));
            auto c = harness::convert(input, cut);
            EXPECT_EQ(c.err, "");
            const std::string want = document({first, second_out});
            EXPECT_TRUE(c.out == want) << dump::first_difference(c.out, want);
        }
    }
}

// The fast path takes tightly written rows; the same row with blanks
// between its tokens goes through the token path. Both must read every
// odd number the same way, errors included.
TEST(Parser, TightAndSpacedRowsAgreeOnOddNumbers)
{
    const char* const numbers[] = {".525", "-.5", "5.", "1.5e-5", "1.5e-05", "+5", "007", "--5",
                                   "1e5",  "-0",  "1.",  "12.34.56", "1-2", "-", ".",
                                   "1.5e+05", "1.5E+05", "1.5e+5", "1.5e05", "1.5e", "1.5e-",
                                   "1.5e+", "1.5e+-05", "1.5e-+05"};
    for (const char* n : numbers) {
        SCOPED_TRACE(n);
        const std::string values[] = {"2", "13.4", n, "'a'", "0", "'b'", "'c'", "'d'"};
        std::string tight = "(", spaced = "( ";
        for (size_t k = 0; k < 8; ++k) {
            tight += values[k] + (k < 7 ? "," : ")");
            spaced += values[k] + (k < 7 ? " , " : " )");
        }
        // After a comma, a row starts right at the scan position.
        const std::string first = R1.dumped() + ",";
        auto t = harness::convert(HEAD + " " + first + tight + ";\n");
        auto s = harness::convert(HEAD + " " + first + spaced + ";\n");
        EXPECT_EQ(t.out, s.out);
        EXPECT_EQ(t.err, s.err);
    }
}
