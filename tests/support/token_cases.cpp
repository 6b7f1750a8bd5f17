/*
 * Builds the table of inputs for the scanner together with the tokens and the final mode expected
 * from each. Most rows are written by hand with the small token makers; rows for damaged statement
 * heads get their tokens from one_by_one, a simple model of how the scanner treats text that
 * matches nothing longer. The constants are set up at program start and the table on the first
 * call of streams, which therefore must not come from another file's static initialiser.
 */
#include "token_cases.h"

#include "src/yy.h"

using namespace kelvarin;

namespace token_cases {
namespace {

using namespace std::string_literals;
using harness::token;

// The head is 110 bytes long, and the offsets used with with_byte and substr below count on that:
// 109 is its last byte. A change to this text means checking each of them again.
const std::string HEAD =
    "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, "
    "`nearby_place`) VALUES";

// A token; value tokens carry their whole text as value unless told.
token tok(int code, const std::string& text)
{
    // Only these three kinds carry a value; for the others it must be empty, because token
    // equality compares the value as well as code and text.
    bool valued = code == NUMBER || code == STRING || code == DQSTRING;
    return token{code, text, valued ? text : std::string()};
}
token num(const std::string& t) { return tok(NUMBER, t); }
token str(const std::string& t) { return tok(STRING, t); }
// For bodies with a 0 byte, where text and value differ: the text keeps all bytes, the value stops
// before the first 0 byte. The body ab\0cd has a text of five bytes and the value ab.
token str(const std::string& t, const std::string& value) { return token{STRING, t, value}; }
token dq(const std::string& t) { return tok(DQSTRING, t); }
// These constants are initialised in the order they are written, so HEAD has to stay above INS,
// which copies it.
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
    // For the first 40 bytes of HEAD this gives STRAY s from bugs, the opening parenthesis, two
    // commas after id and lon, STRAY a from lat and a last comma.
    std::vector<token> r;
    for (char c : s) {
        switch (c) {
        case '(': r.push_back(LP); break;
        case ')': r.push_back(RP); break;
        case ',': r.push_back(CM); break;
        // Letters count in lower case only: INSERT gives nothing, while insert gives STRAY s and
        // STRAY e. Other bytes, such as blanks, backquotes, underscores and 0 bytes, fall to the
        // default and leave no token.
        case ':': case 'a': case 'c': case 'e': case 'p': case 's': r.push_back(stray(c)); break;
        default: break;
        }
    }
    return r;
}

std::string with_byte(std::string s, size_t at, char c)
{
    // s is a copy, so HEAD itself stays whole. The offset must lie inside the string, as nothing
    // checks it.
    s[at] = c;
    return s;
}

// Collects the hand-written rows first, then adds the damaged heads, whose expected tokens are
// computed. In inputs with 0 bytes the s suffix keeps the bytes after the first 0, which a plain
// literal would lose on conversion to a string. Some of these literals are split after \0 because
// a digit right behind it would join the octal escape: \034 is one byte, not a 0 byte and 34.
std::vector<lex_case> make_streams()
{
    // Each row gives a name, the input, the tokens without the end token, and the mode at the end,
    // which is IN_SQUOTE or IN_DQUOTE when a body is still open. An exponent needs exactly two
    // digits: 1.5e-5 splits into 1.5, STRAY e and -5, and 1.5e-123 into 1.5e-12 and 3. An empty
    // body gives no token. A quote right after a backslash does not close the body, even when two
    // backslashes stand before it. A body cut off by the end of input still gives its token.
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
        {"numbers in a list", "-3.25,007,5.,1.5e-05,1.5e-5",
         {num("-3.25"), CM, num("007"), CM, num("5"), CM, num("1.5e-05"), CM, num("1.5"),
          stray('e'), num("-5")},
         NORMAL},
        {"broken exponents between blanks", "1.5E-05 1e5 1.5e-123",
         {num("1.5"), num("-05"), num("1"), stray('e'), num("5"), num("1.5e-12"), num("3")},
         NORMAL},
        {"signs and full stops between blanks", "12.34.56 +5 1-2 - --5",
         {num("12.34"), num("56"), num("5"), num("1"), num("-2"), num("-5")}, NORMAL},

        // The exponent's sign: only a minus may stand between the e and its
        // two digits. A plus sign leaves the number at its fraction; the e
        // is STRAY, the plus skipped and the digits a number of their own.
        {"exponent with plus", "1.5e+05,", {num("1.5"), stray('e'), num("05"), CM}, NORMAL},
        {"capital E with plus", "1.5E+05,", {num("1.5"), num("05"), CM}, NORMAL},
        {"exponent with plus and minus", "1.5e+-05", {num("1.5"), stray('e'), num("-05")}, NORMAL},
        {"exponent with minus and plus", "1.5e-+05", {num("1.5"), stray('e'), num("05")}, NORMAL},
        {"one-digit exponent with plus", "1.5e+5", {num("1.5"), stray('e'), num("5")}, NORMAL},
        {"e and plus at the end", "1.5e+", {num("1.5"), stray('e')}, NORMAL},
        {"e without digits", "1.5e,", {num("1.5"), stray('e'), CM}, NORMAL},
        {"e and minus without digits", "1.5e-,", {num("1.5"), stray('e'), CM}, NORMAL},
        {"e and plus without digits", "1.5e+,", {num("1.5"), stray('e'), CM}, NORMAL},
        {"exponent signs between blanks", "1.5e-05 1.5e05 1.5e+05 1.5E+05 1.5E05 -2.5e-99",
         {num("1.5e-05"), num("1.5e05"), num("1.5"), stray('e'), num("05"), num("1.5"), num("05"),
          num("1.5"), num("05"), num("-2.5e-99")},
         NORMAL},

        // Quotes.
        {"empty single-quoted", "''", {}, NORMAL},
        {"empty double-quoted", "\"\"", {}, NORMAL},
        {"empty single- then double-quoted", "''\"\"", {}, NORMAL},
        {"doubled quote", "'it''s'", {str("it"), str("s")}, NORMAL},
        {"escaped quote", "'a\\'b'", {str("a\\'b")}, NORMAL},
        {"backslash before the closing quote", "'x\\',1)", {str("x\\',1)")}, IN_SQUOTE},
        {"two backslashes before a quote", "'x\\\\',1)'", {str("x\\\\',1)")}, NORMAL},
        {"three backslashes before a quote", "'x\\\\\\'y',2", {str("x\\\\\\'y"), CM, num("2")}, NORMAL},
        {"escaped double quote", "\"a\\\"b\"", {dq("a\\\"b")}, NORMAL},
        {"line feed inside quotes", "'a\nb'\n", {str("a\nb"), NL}, NORMAL},
        {"double quote inside single quotes", "'say \"hi\"'", {str("say \"hi\"")}, NORMAL},
        {"single quote inside double quotes", "\"it's\"", {dq("it's")}, NORMAL},
        {"each quote inside the other", "'a\"b'\"c'd\"", {str("a\"b"), dq("c'd")}, NORMAL},
        {"double-quoted string", "\"q\"", {dq("q")}, NORMAL},
        {"head inside quotes", "'" + HEAD + "'", {str(HEAD)}, NORMAL},
        {"head inside double quotes", "\"" + HEAD + "\"", {dq(HEAD)}, NORMAL},

        // Words.
        {"NULL", "NULL", {}, NORMAL},
        {"null", "null", {}, NORMAL},
        {"false", "false", {stray('a'), stray('s'), stray('e')}, NORMAL},
        {"true", "true", {stray('e')}, NORMAL},
        {"insert in small letters", "insert", {stray('s'), stray('e')}, NORMAL},
        {"words between blanks", "NULL null false true insert",
         {stray('a'), stray('s'), stray('e'), stray('e'), stray('s'), stray('e')}, NORMAL},
        {"colon and capitals", ":ACEPS", {stray(':')}, NORMAL},

        // White space and other bytes.
        {"space, tab, carriage return", " \t\r\n \t\r", {NL}, NORMAL},
        {"high bytes outside quotes", "\x80\xff(\xc3\xa9)", {LP, RP}, NORMAL},
        {"high bytes inside quotes", "'\xc3\xa9\x80\xff'", {str("\xc3\xa9\x80\xff")}, NORMAL},
        {"high bytes before and inside quotes", "\xc3\xa9'\xc3\xa9'", {str("\xc3\xa9")}, NORMAL},

        // 0 bytes.
        {"0 byte outside quotes", "\0(\0"s, {LP}, NORMAL},
        {"0 byte ends a number", "12\0" "34"s, {num("12"), num("34")}, NORMAL},
        {"0 byte inside a body", "'ab\0cd'"s, {str("ab\0cd"s, "ab")}, NORMAL},
        {"body of one 0 byte", "'\0'"s, {str("\0"s, "")}, NORMAL},
        {"0 byte inside double quotes", "\"\0x\""s, {token{DQSTRING, "\0x"s, ""}}, NORMAL},
        {"0 byte at the end of an open body", "'a\0"s, {str("a\0"s, "a")}, IN_SQUOTE},
        // The value ends at the body's first 0 byte, however many follow.
        {"two 0 bytes inside a body", "'ab\0cd\0ef'"s, {str("ab\0cd\0ef"s, "ab")}, NORMAL},
        {"three 0 bytes inside a body", "'ab\0cd\0\0ef'"s, {str("ab\0cd\0\0ef"s, "ab")}, NORMAL},
        {"body opening with a 0 byte, two more after", "'\0x\0y\0'"s, {str("\0x\0y\0"s, "")}, NORMAL},
        {"two 0 bytes side by side", "'a\0\0b'"s, {str("a\0\0b"s, "a")}, NORMAL},
        {"two 0 bytes inside double quotes", "\"ab\0c\0d\""s, {token{DQSTRING, "ab\0c\0d"s, "ab"}}, NORMAL},
        {"two 0 bytes in an open body", "'ab\0c\0"s, {str("ab\0c\0"s, "ab")}, IN_SQUOTE},
        {"0 bytes around numbers and in bodies", "\0" "1\0" "2'ab\0cd''\0'"s,
         {num("1"), num("2"), str("ab\0cd"s, "ab"), str("\0"s, "")}, NORMAL},

        // End of input.
        {"empty input", "", {}, NORMAL},
        {"ending inside a body", "'abc", {str("abc")}, IN_SQUOTE},
        {"ending inside a double-quoted body", "\"abc", {dq("abc")}, IN_DQUOTE},
        {"ending after a lone quote", "'", {}, IN_SQUOTE},
        {"ending after a lone double quote, alone", "\"", {}, IN_DQUOTE},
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
        HEAD.substr(0, 40),
        HEAD.substr(0, 50),
        HEAD.substr(0, 109),         // the head cut short by the end of input
        HEAD.substr(0, 109) + "X(",  // fails at its last byte, then a token
    };
    // One name serves all variants, so the input tells them apart. None of them contains a digit,
    // minus sign, quote, semicolon or line feed, which one_by_one could not model; a new variant
    // must keep to that. Without quotes the scanner also stays in NORMAL.
    for (const std::string& h : variants)
        v.push_back({"head with one byte different or cut short", h, one_by_one(h), NORMAL});
    // Offset 40 is the backquote that opens the text column, so the 0 byte falls in the middle of
    // a match already under way.
    std::string with_nul = with_byte(HEAD, 40, '\0');
    // The same string is scanned and modelled, so the added parenthesis shows that scanning goes
    // on properly after the failed head.
    v.push_back({"head with a 0 byte", with_nul + " (", one_by_one(with_nul + " ("), NORMAL});
    // The first 100 bytes end in nearby_plac, one letter short of the column's full name.
    std::vector<token> cut_then_row = one_by_one(HEAD.substr(0, 100));
    // The row's tokens are added by hand because one_by_one would drop the digit 1 instead of
    // making it a NUMBER.
    cut_then_row.insert(cut_then_row.end(), {LP, num("1"), RP});
    v.push_back({"head cut short, then a row", HEAD.substr(0, 100) + "(1)", cut_then_row, NORMAL});
    return v;
}

}  // namespace

const std::vector<lex_case>& streams()
{
    // Built once and kept until the program ends, so references to its rows stay valid between
    // calls.
    static const std::vector<lex_case> table = make_streams();
    return table;
}

}  // namespace token_cases
