/*
 * Runs the scanner alone or the whole conversion on a string and gathers what came out into plain
 * structs for tests to compare. Each run begins with start, which resets the program and installs
 * the memory source, and ends with memory_io::stop, which restores the real input and output
 * calls. The scanner, yylval and the memory source are global, so runs cannot overlap.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "src/conversion.h"
#include "src/yy.h"
#include "memory_io.h"
#include "src/output.h"
#include "src/strup.h"

using namespace kelvarin;

namespace harness {
namespace {

// Reads cut to the sizes of the list in turn; an empty list leaves them whole.
void start(const std::string& input, const cuts& reads)
{
    size_t next = 0;
    // The list is held by reference and must outlive the run, while next is the callback's own
    // counter. Sizes 3, 5 give cuts of 3, 5, 3, 5 and so on.
    memory_io::start(input, [&reads, next]() mutable -> size_t {
        return reads.empty() ? 0 : reads[next++ % reads.size()];
    });
}

void print_bytes(const std::string& s, std::ostream* os)
{
    static const char hex[] = "0123456789abcdef";
    *os << '"';
    for (char byte : s) {
        // Where char is signed, a byte such as 0xe9 would be negative and index outside hex;
        // unsigned, it gives digits 14 and 9, printed as \xe9.
        auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            *os << "\\x" << hex[c >> 4] << hex[c & 15];
        else
            *os << static_cast<char>(c);
    }
    *os << '"';
}

}  // namespace

void PrintTo(const token& t, std::ostream* os)
{
    *os << "{" << t.code << ", ";
    print_bytes(t.text, os);
    *os << ", ";
    print_bytes(t.value, os);
    *os << "}";
}

void reset()
{
    memory_io::reset_program_state();
}

namespace {

// Calls yylex until it returns 0, collecting the tokens.
std::vector<token> lex_to_end()
{
    std::vector<token> tokens;
    for (;;) {
        char* before = yylval;
        int code = yylex();
        if (code == 0)
            break;
        // The length is passed so that 0 bytes inside the token survive the copy.
        token t{code, std::string(yytext, yyleng), {}};
        if (code == NUMBER || code == STRING || code == DQSTRING) {
            EXPECT_NE(yylval, before) << "value tokens bring a new copy";
            // The parser writes a value by its length, so the value is the
            // copy's first value_len bytes; the 0 byte after them ends it
            // for readers of yylval.
            t.value = std::string(yylval, the_scanner.value_len);
            EXPECT_EQ(yylval[the_scanner.value_len], '\0') << "the copy is terminated";
            std::free(yylval);
            // malloc may hand out the freed address again, so a stale pointer here could make the
            // next value look like no new copy.
            yylval = nullptr;
        }
        tokens.push_back(std::move(t));
    }
    EXPECT_EQ(yyleng, 0u);
    EXPECT_STREQ(yytext, "");
    return tokens;
}

}  // namespace

lex_result lex_all(const std::string& input, const cuts& reads)
{
    start(input, reads);
    lex_result r{};
    r.tokens = lex_to_end();
    r.final_mode = yy_start;
    r.reads = memory_io::reads();
    r.requests = memory_io::requests();
    memory_io::stop();
    return r;
}

conversion convert(const std::string& input, const cuts& reads)
{
    start(input, reads);
    testing::internal::CaptureStderr();
    int result = run_conversion();
    // Braced initialisers run left to right, after run_conversion has returned, so both streams
    // are complete when they are copied.
    conversion c{memory_io::captured(), testing::internal::GetCapturedStderr(), result,
                 memory_io::consumed(), memory_io::requests()};
    memory_io::stop();
    return c;
}

std::vector<token> tokens_after_parse(const std::string& input, const cuts& reads)
{
    start(input, reads);
    testing::internal::CaptureStderr();
    run_conversion();
    // The text is dropped, but the call is needed: it ends the capture, and googletest allows one
    // at a time.
    testing::internal::GetCapturedStderr();
    // No second start here, so scanning goes on from where the parse stopped.
    std::vector<token> rest = lex_to_end();
    memory_io::stop();
    return rest;
}

}  // namespace harness
