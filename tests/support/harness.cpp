#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "flexer.h"
#include "frame.h"
#include "output.h"
#include "parser.h"
#include "strup.h"

namespace harness {
namespace {

struct memory_source {
    const std::string* data = nullptr;
    size_t pos = 0;
    const cuts* sizes = nullptr;
    size_t next_cut = 0;
    size_t reads = 0;
    std::vector<size_t> requests;
} source;

size_t read_from_memory(void* buf, size_t size, size_t count, FILE*)
{
    size_t want = size * count;
    source.requests.push_back(want);
    size_t left = source.data->size() - source.pos;
    size_t n = want < left ? want : left;
    if (!source.sizes->empty()) {
        size_t cut = (*source.sizes)[source.next_cut++ % source.sizes->size()];
        if (cut > 0 && cut < n)
            n = cut;
    }
    std::memcpy(buf, source.data->data() + source.pos, n);
    source.pos += n;
    ++source.reads;
    return n;
}

std::string captured;

ssize_t write_to_string(int, const void* buf, size_t n)
{
    captured.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
}

FILE* null_stream()
{
    static FILE* f = std::fopen("/dev/null", "r");
    return f;
}

void start(const std::string& input, const cuts& reads)
{
    reset();
    source = memory_source{&input, 0, &reads, 0, 0, {}};
    yy_fread_hook = read_from_memory;
    yyin = null_stream();
    out_write_hook = write_to_string;
    captured.clear();
}

void print_bytes(const std::string& s, std::ostream* os)
{
    static const char hex[] = "0123456789abcdef";
    *os << '"';
    for (unsigned char c : s) {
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
    yy_scanner_reset();
    out_discard();
    std::free(glob_bu);
    glob_bu = nullptr;
    glob_busize = 0;
    out_is_terminal = false;
}

lex_result lex_all(const std::string& input, const cuts& reads)
{
    start(input, reads);
    lex_result r{};
    for (;;) {
        char* before = yylval;
        int code = yylex();
        if (code == 0)
            break;
        token t{code, std::string(yytext, yyleng), {}};
        if (code == NUMBER || code == STRING || code == DQSTRING) {
            EXPECT_NE(yylval, before) << "value tokens bring a new copy";
            t.value = yylval;
            std::free(yylval);
            yylval = nullptr;
        }
        r.tokens.push_back(std::move(t));
    }
    EXPECT_EQ(yyleng, 0u);
    EXPECT_STREQ(yytext, "");
    r.final_mode = yy_start;
    r.reads = source.reads;
    r.requests = source.requests;
    yy_fread_hook = std::fread;
    return r;
}

conversion convert(const std::string& input, const cuts& reads)
{
    start(input, reads);
    glob_busize = GLOB_BU_INITIAL;
    glob_bu = static_cast<char*>(std::malloc(GLOB_BU_INITIAL));
    testing::internal::CaptureStderr();
    write_head();
    int result = yyparse();
    write_tail();
    out_flush();
    conversion c{captured, testing::internal::GetCapturedStderr(), result, source.pos};
    yy_fread_hook = std::fread;
    out_write_hook = ::write;
    return c;
}

}  // namespace harness
