// In-process runs of the scanner and of the whole conversion, fed from
// memory in chosen read sizes, with standard output captured.
#ifndef KELVARIN_TEST_HARNESS_H
#define KELVARIN_TEST_HARNESS_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace harness {

// Read sizes: each block read delivers the next size of the list (cycling),
// never more than asked for; an empty list means "as much as asked".
using cuts = std::vector<size_t>;

struct token {
    int code;
    std::string text;   // yytext, yyleng bytes (0 bytes included)
    std::string value;  // value tokens: yylval's first value_len bytes, what the parser writes; else empty
    bool operator==(const token& o) const
    {
        return code == o.code && text == o.text && value == o.value;
    }
};

// Readable token lists in test failures: code, then text and value with
// control bytes shown as \xNN.
void PrintTo(const token& t, std::ostream* os);

struct lex_result {
    std::vector<token> tokens;  // up to and without the end token
    int final_mode;             // yy_start after the end token
    size_t reads;               // block reads made
    std::vector<size_t> requests;  // bytes asked for by each block read
};

// Runs yylex over `input` until it returns 0.
lex_result lex_all(const std::string& input, const cuts& reads = {});

struct conversion {
    std::string out;  // standard output: head, elements, tail
    std::string err;  // standard error
    int parse_result; // what yyparse returned
    size_t consumed;  // input bytes handed to the scanner
    std::vector<size_t> requests;  // bytes asked for by each block read
};

// Runs what main does on the run path: head, yyparse, tail.
conversion convert(const std::string& input, const cuts& reads = {});

// Runs the conversion as convert does, then calls yylex on the same input
// until it returns 0: the tokens that follow the one the parse stopped at.
std::vector<token> tokens_after_parse(const std::string& input, const cuts& reads = {});

// Forgets the state of an earlier run (scanner, output, scratch buffer).
void reset();

}  // namespace harness

#endif
