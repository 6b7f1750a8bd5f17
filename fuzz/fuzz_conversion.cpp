// libFuzzer target: the whole conversion in-process, checked against itself
// under other read cuts and against the executable model.
//
// Input layout: the first byte seeds the read sizes, the rest is the dump,
// with repeats expanded (amplify.h): both conversions, the token check and
// the model all see the expanded dump. For every input:
//   - the document, message and parse result are the same with whole 8192-byte
//     reads to a file or pipe and with the seeded cuts at every kernel
//     width, to a terminal or to a file or pipe as the seed byte and the
//     width choose (a terminal is flushed per element and takes no run of
//     rows), and equal the model's;
//   - the document starts with the head and ends with the tail;
//   - yylex gives the model's tokens (code, text, value) and final mode;
//   - strup gives the model's escape of every STRING value, and its scratch
//     buffer keeps its capacity contract.
// A failed check traps; leaks are left to LeakSanitizer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "amplify.h"
#include "amplify_check.h"
#include "src/conversion.h"
#include "src/yy.h"
#include "memory_io.h"
#include "model.h"
#include "seams.h"
#include "src/output.h"
#include "src/simd.h"
#include "src/strup.h"

using namespace kelvarin;

namespace {

// The read sizes of a seeded sequence: mostly tiny, sometimes a few dozen
// bytes, sometimes thousands, sometimes the whole request. Seed 0: whole
// reads.
memory_io::cut_source seeded_cuts(uint32_t seed)
{
    if (seed == 0)
        return nullptr;
    return [x = seed]() mutable -> size_t {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        switch (x & 3) {
        case 0: return 1 + (x >> 2) % 4;
        case 1: return 1 + (x >> 2) % 64;
        case 2: return 1 + (x >> 2) % 9000;
        default: return 0;
        }
    };
}

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// Fresh scanner, output buffer and scratch buffer, as at process start.
void start(const std::string& input, uint32_t cut_seed)
{
    memory_io::start(input, seeded_cuts(cut_seed));
}

// Standard output as out_init finds it: a file or a pipe (the large buffer,
// where whole elements of a few hundred KiB take the reserved path and its
// block copies) or a terminal (the small buffer, flushed per element).
enum class stdout_kind { file_or_pipe, terminal };

void set_stdout(stdout_kind kind)
{
    standard_output.set_up(kind == stdout_kind::file_or_pipe ? OUT_CAPACITY : OUT_CAPACITY_OTHER,
                           kind == stdout_kind::terminal);
}

void finish()
{
    memory_io::reset_program_state();
}

struct run {
    std::string out;
    std::string err;
    int result;
};

// What main does on the run path, with standard error captured.
run convert(const std::string& input, uint32_t cut_seed, stdout_kind kind)
{
    start(input, cut_seed);
    set_stdout(kind);
    char* err_buf = nullptr;
    size_t err_len = 0;
    FILE* real_stderr = stderr;
    stderr = open_memstream(&err_buf, &err_len);
    check(stderr != nullptr);
    int result = run_conversion();
    std::fclose(stderr);
    stderr = real_stderr;
    run r{memory_io::captured(), std::string(err_buf, err_len), result};
    std::free(err_buf);
    finish();
    return r;
}

void check_tokens(const std::string& input, uint32_t cut_seed)
{
    model::lex_result want = model::lex(input);
    start(input, cut_seed);
    size_t i = 0;
    for (;;) {
        int code = yylex();
        if (code == 0)
            break;
        check(i < want.tokens.size());
        const model::token& t = want.tokens[i++];
        check(code == t.code);
        check(yyleng == t.text.size() && std::memcmp(yytext, t.text.data(), yyleng) == 0);
        if (code == NUMBER || code == STRING || code == DQSTRING) {
            // By its length, as the parser writes it, and as a C string.
            check(yylval != nullptr && t.value == std::string(yylval, the_scanner.value_len));
            check(t.value == yylval);
            std::free(yylval);
            yylval = nullptr;
        }
    }
    check(i == want.tokens.size());
    check(yyleng == 0 && yytext[0] == '\0');
    check(yy_start == want.final_mode);
    finish();

    // strup on every STRING value, with the scratch buffer as main makes it.
    // The scratch buffer never shrinks, has room for the worst case (five
    // bytes out per byte in, and the terminator) after each value, and when
    // it grows, grows to exactly that.
    memory_io::make_scratch_buffer();
    for (const auto& t : want.tokens) {
        if (t.code != model::STRING)
            continue;
        size_t before = glob_busize;
        char* got = strup(t.value.c_str());
        check(model::strup(t.value) == got);
        std::free(got);
        size_t need = 5 * t.value.size() + 1;
        check(glob_busize >= before);
        check(glob_busize >= need);
        check(glob_busize == before || glob_busize == need);
    }
    finish();
}

// Expanded inputs beyond this size are converted at one kernel width only.
constexpr size_t LARGE_INPUT = 64 * 1024;

bool starts_with(const std::string& s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

bool ends_with(const std::string& s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    amplify::check_cases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Seed 0 would mean whole reads; make it one-byte-ish cuts instead.
    uint32_t cut_seed = 0x9e3779b9u * (data[0] + 1u);
    std::string input = amplify::expand(data + 1, size - 1);

    // Whole reads at the widest kernels; cut reads at every kernel width
    // the processor has, or, for a large expanded input, at one of them
    // chosen by the seed byte; each to one kind of output or the other.
    const int widest = simd::width();
    run whole = convert(input, 0, stdout_kind::file_or_pipe);
    for (int w = simd::SCALAR; w < simd::WIDTHS; ++w) {
        if (input.size() > LARGE_INPUT && w != data[0] % simd::WIDTHS)
            continue;
        if (!simd::use_width(w))
            continue;
        stdout_kind kind = (data[0] / 2 + w) % 2 == 0 ? stdout_kind::terminal : stdout_kind::file_or_pipe;
        run cut = convert(input, cut_seed, kind);
        check(whole.out == cut.out);
        check(whole.err == cut.err);
        check(whole.result == cut.result);
    }
    simd::use_width(widest);
    check(starts_with(whole.out, model::doc_head) && ends_with(whole.out, model::doc_tail));

    model::document want = model::convert(input);
    check(whole.out == want.out);
    check(whole.err == want.err);
    check(whole.result == want.parse_result);

    check_tokens(input, cut_seed);
    return 0;
}
