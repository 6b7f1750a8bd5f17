// Micro-benchmarks of the converter's hot paths, in-process:
//   strup on typical and hostile text values,
//   the scanner alone (yylex, values copied and released as the contract says),
//   the whole conversion (run_conversion) with the document discarded.
// Input comes from memory through the tests' feeder in whole 8192-byte reads;
// the document goes to a counting sink, so no system call is timed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "src/conversion.h"
#include "src/yy.h"
#include "memory_io.h"
#include "src/output.h"
#include "src/strup.h"

using namespace kelvarin;

namespace {

const char HEAD[] =
    "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, "
    "`nearby_place`) VALUES ";

// Text values in dump form: UTF-8, markup, an escaped quote, an entity.
const char* const TEXTS[] = {
    "Öffnungszeiten: Mo-Fr 8-18 Uhr.<br />Tempo 30 Zone & verkehrsberuhigter Bereich. "
    "[user 1234, 2008-10-27 05:41:14 CEST]",
    "Здесь нет дороги. Тротуар вдоль реки & велодорожка. [anonymous, 2009-03-01 10:00:00 CET]",
    "The road isn\\'t there any more &amp; the bridge is closed.<hr />fixed "
    "[someone, 2010-01-02 03:04:05 CET]",
    "この道は存在しません。橋は閉鎖されています。 [user 77, 2011-05-06 07:08:09 CEST]",
};

// Built-in dump: lines of 200 rows, about 2 MB in all.
std::string builtin_dump()
{
    std::string s;
    int id = 1;
    for (int line = 0; line < 32; ++line) {
        s += HEAD;
        for (int r = 0; r < 200; ++r, ++id) {
            if (r)
                s += ',';
            s += "(" + std::to_string(id) + ",11.5911111,48.117,'" + TEXTS[id % 4] +
                 "',0,'2008-10-27 05:41:14','2008-10-27 05:41:14','München [de]')";
        }
        s += ";\n";
    }
    return s;
}

// The dump for the scan and convert cases: KELVARIN_MICRO_DUMP or the built-in one.
const std::string& dump_input()
{
    static const std::string data = [] {
        if (const char* path = std::getenv("KELVARIN_MICRO_DUMP")) {
            std::ifstream f(path, std::ios::binary);
            if (!f) {
                std::fprintf(stderr, "kelvarin_micro: cannot read %s\n", path);
                std::exit(1);
            }
            std::ostringstream ss;
            ss << f.rdbuf();
            return ss.str();
        }
        return builtin_dump();
    }();
    return data;
}

size_t out_bytes = 0;

ssize_t discard_write(int, const void*, size_t n)
{
    out_bytes += n;
    return static_cast<ssize_t>(n);
}

// Fresh scanner, output and scratch buffer reading `data` from memory; the
// document is counted and dropped instead of kept.
void start_input(const std::string& data)
{
    memory_io::start(data, nullptr);
    out_write_hook = discard_write;
}

void BM_strup(benchmark::State& state, const std::vector<std::string>& values)
{
    memory_io::reset_program_state();
    memory_io::make_scratch_buffer();
    size_t bytes = 0;
    for (const std::string& v : values)
        bytes += v.size();
    for (auto _ : state) {
        for (const std::string& v : values) {
            char* e = strup(v.c_str());
            benchmark::DoNotOptimize(e);
            std::free(e);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
    memory_io::reset_program_state();
}

std::vector<std::string> typical_values()
{
    return std::vector<std::string>(std::begin(TEXTS), std::end(TEXTS));
}

// 64 KiB of backslash runs, '<' near the end, ampersands and high bytes.
std::vector<std::string> hostile_values()
{
    std::string v;
    while (v.size() < 65536) {
        v += "\\\\\\\\\\' & &amp; \\lt; ";
        v += "\xc3\xa9\xff\x80 % 100%<b>";
    }
    v += "x<";
    return {v};
}

void BM_scan(benchmark::State& state)
{
    const std::string& data = dump_input();
    size_t tokens = 0;
    for (auto _ : state) {
        start_input(data);
        int code;
        while ((code = yylex()) != 0) {
            ++tokens;
            if (code == NUMBER || code == STRING || code == DQSTRING) {
                std::free(yylval);
                yylval = nullptr;
            }
        }
    }
    memory_io::stop();
    memory_io::reset_program_state();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens),
                                                  benchmark::Counter::kIsRate);
}

void BM_convert(benchmark::State& state)
{
    const std::string& data = dump_input();
    out_bytes = 0;
    for (auto _ : state) {
        start_input(data);
        if (run_conversion() != 0) {
            state.SkipWithError("the dump has a syntax error");
            break;
        }
    }
    memory_io::stop();
    memory_io::reset_program_state();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
    state.counters["out_bytes/in_byte"] =
        state.iterations() ? static_cast<double>(out_bytes) /
                                 (static_cast<double>(state.iterations()) * static_cast<double>(data.size()))
                           : 0.0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_strup, typical, typical_values());
BENCHMARK_CAPTURE(BM_strup, hostile_64k, hostile_values());
BENCHMARK(BM_scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
