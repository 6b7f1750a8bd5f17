// libFuzzer target: kelvarin-strict's dump mode in-process, checked against
// the executable model in tests/model/dump_model.h.
//
// Input layout: the first byte chooses the limit of tag values, the second
// seeds the read sizes, the rest is the dump, with repeats expanded
// (amplify.h) so that values longer than the 1 MiB input buffer are reached.
// For every input:
//   - with whole reads, quiet reports and the widest kernels, and with
//     seeded cut reads (one byte at a time for seed 0 and a small dump), a
//     report of each repair and the kernel width the seed byte picks, the
//     document, exit status and counts equal the model's;
//   - up to 1 MiB, read in stretches by several threads, with sizes the seed byte picks
//     (small enough that nearly every INSERT line is a guessed start, the
//     ring fills and output waits for its turn), the document, status and
//     counts equal those of the whole reads, with one message if it failed;
//   - a failed run writes exactly one message, "kelvarin-strict: line ...";
//     a quiet successful run writes nothing; every line of the reports
//     starts "kelvarin-strict: line ".
// A failed check traps.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "amplify.h"
#include "amplify_check.h"
#include "src/strict/dump.h"
#include "src/strict/dump_segments.h"
#include "dump_model.h"
#include "seams.h"
#include "src/strict/input.h"
#include "src/strict/options.h"
#include "src/strict/output.h"
#include "src/simd.h"

using namespace kelvarin;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The limit a first byte stands for: mostly the default, else small limits
// in either measure, where short values meet the cut.
dump_model::limit limit_for(uint8_t b)
{
    switch (b & 3) {
    case 2: return {dump_model::measure::bytes, 3 + static_cast<size_t>(b >> 2)};
    case 3: return {dump_model::measure::characters, 1 + static_cast<size_t>(b >> 2)};
    default: return dump_model::DEFAULT_LIMIT;
    }
}

// Reads from memory in sizes the cut state chooses.
const std::string* feed;
size_t fed;
enum class Reads { whole, bytewise, mixed };
Reads reads;
uint32_t cut_state;

size_t next_cut(size_t asked)
{
    switch (reads) {
    case Reads::whole: return asked;
    case Reads::bytewise: return 1;
    case Reads::mixed: break;
    }
    cut_state ^= cut_state << 13;
    cut_state ^= cut_state >> 17;
    cut_state ^= cut_state << 5;
    switch (cut_state & 3) {
    case 0: return 1 + (cut_state >> 2) % 4;
    case 1: return 1 + (cut_state >> 2) % 64;
    case 2: return 1 + (cut_state >> 2) % 9000;
    default: return asked;
    }
}

ssize_t read_from_feed(int, void* buf, size_t n)
{
    size_t k = std::min(n, std::min(feed->size() - fed, next_cut(n)));
    std::memcpy(buf, feed->data() + fed, k);
    fed += k;
    return static_cast<ssize_t>(k);
}

std::string captured;

ssize_t write_to_captured(int, const void* buf, size_t n)
{
    captured.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
}

struct Run {
    dump_model::result result;
    std::string err;
};

Run convert(const std::string& dump, dump_model::limit lim, strict::report_level report,
            const strict::stretch_sizes* stretches = nullptr)
{
    feed = &dump;
    fed = 0;
    captured.clear();
    strict::in_read_hook = read_from_feed;
    strict::out_write_hook = write_to_captured;
    strict::run_options options;
    options.limit = {lim.unit == dump_model::measure::bytes ? strict::measure_kind::bytes : strict::measure_kind::characters,
                     lim.max};
    options.report = report;

    char* err_buf = nullptr;
    size_t err_len = 0;
    FILE* real_stderr = stderr;
    stderr = open_memstream(&err_buf, &err_len);
    check(stderr != nullptr);
    strict::dump_counts n;
    strict::input_source in;
    int status = stretches ? strict::convert_dump_in_stretches(in, options, n, 2, *stretches)
                           : strict::convert_dump(in, options, n);
    std::fclose(stderr);
    stderr = real_stderr;

    Run r;
    r.result.out = captured;
    r.result.status = status;
    r.result.n.rows_written = n.rows_written;
    r.result.n.rows_left_out = n.rows_left_out;
    r.result.n.chars_replaced = n.chars_replaced;
    r.result.n.values_cut = n.values_cut;
    r.err.assign(err_buf, err_len);
    std::free(err_buf);
    return r;
}

bool same(const dump_model::result& a, const dump_model::result& b)
{
    return a.out == b.out && a.status == b.status && a.n == b.n;
}

const char PREFIX[] = "kelvarin-strict: line ";

// Every line of the text starts with the prefix; how many there are.
size_t message_lines(const std::string& err)
{
    size_t lines = 0;
    for (size_t p = 0; p < err.size(); ++lines) {
        check(err.compare(p, sizeof PREFIX - 1, PREFIX) == 0);
        size_t lf = err.find('\n', p);
        check(lf != std::string::npos);
        p = lf + 1;
    }
    return lines;
}

// Dumps smaller than this are also read one byte at a time.
constexpr size_t BYTEWISE_MAX = 64 * 1024;
// Dumps up to this size are also read in stretches by several threads.
constexpr size_t STRETCHED_MAX = 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    amplify::check_cases();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    dump_model::limit lim = limit_for(data[0]);
    std::string dump = amplify::expand(data + 2, size - 2);
    dump_model::result want = dump_model::convert(dump, lim);

    reads = Reads::whole;
    Run whole = convert(dump, lim, strict::report_level::quiet);
    check(same(whole.result, want));
    check(message_lines(whole.err) == (want.status == 0 ? 0u : 1u));

    reads = data[1] == 0 && dump.size() < BYTEWISE_MAX ? Reads::bytewise : Reads::mixed;
    cut_state = 0x9e3779b9u * (data[1] + 1u);
    const int widest = simd::width();
    simd::use_width(data[1] % simd::WIDTHS);  // stays at the widest where the processor lacks it
    Run cut = convert(dump, lim, strict::report_level::each);
    simd::use_width(widest);
    check(same(cut.result, want));
    message_lines(cut.err);

    // The threads' handoffs cost time with rings this small: the long
    // amplified dumps, there for the long-value paths, skip this run.
    if (dump.size() > STRETCHED_MAX)
        return 0;
    strict::stretch_sizes sizes;
    sizes.stretch = 1 + data[1] % 64u;
    sizes.ring = size_t{256} << (data[1] % 9u);
    sizes.waiting = data[1] & 1 ? 1 : size_t{1} << 20;
    reads = Reads::mixed;
    Run stretched = convert(dump, lim, strict::report_level::quiet, &sizes);
    check(same(stretched.result, want));
    // One message when the run failed; where it points may differ with the
    // read sizes, as in the cut reads above (a number that runs into
    // letters across a read is refused at the letters, not at its start).
    check(message_lines(stretched.err) == message_lines(whole.err));
    return 0;
}
