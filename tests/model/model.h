// An executable model of the dump's token rules, of the escaping of free
// text and of the document the converter writes. It is written to be
// obviously right rather than fast, and shares no code with src/: each token
// rule is a small matcher of its own pattern, tried at every token start, and
// the longest match wins, the lower rule on a tie.
//
// Used by the model tests (against the real scanner and strup) and by the
// fuzz target, so it does not depend on GoogleTest.
#ifndef KELVARIN_MODEL_H
#define KELVARIN_MODEL_H

#include <cstddef>
#include <string>
#include <vector>

namespace model {

// Token codes, as the parser's header numbers them.
enum code {
    END = 0,
    STRING = 258,
    DQSTRING = 259,
    LPAREN = 260,
    RPAREN = 261,
    COMMA = 262,
    SEMICOLON = 263,
    NUMBER = 264,
    STRAY = 265,
    INSERT = 266,
    NEWLINE = 267,
};

// Scanner modes, as yy_start holds them.
enum mode { NORMAL = 0, IN_SQUOTE = 1, IN_DQUOTE = 2 };

// The 110-byte statement head.
inline const std::string& head()
{
    static const std::string h =
        "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, "
        "`nearby_place`) VALUES";
    return h;
}

struct token {
    int code;
    std::string text;   // the matched bytes, 0 bytes included
    std::string value;  // value tokens: text up to its first 0 byte; else empty
    int rule;           // the rule that made it (1 to 15)
};

struct lex_result {
    std::vector<token> tokens;  // without the end token
    int final_mode;
};

// The token stream of the whole input, from mode NORMAL.
lex_result lex(const std::string& input);

// The escaped form of a value (its bytes up to the terminator).
std::string strup(const std::string& value);

struct document {
    std::string out;  // head, elements, tail
    std::string err;  // the syntax error message, if any
    int parse_result; // 0 accepted, 1 syntax error
};

// What the converter writes for `input`: the grammar over lex(input), one
// element per row, the first syntax error reported and the document closed.
document convert(const std::string& input);

extern const std::string doc_head;
extern const std::string doc_tail;

}  // namespace model

#endif
