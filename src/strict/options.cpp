/*
 * Turns the command line into a run_options, starting from the defaults and going through the
 * arguments from left to right, so that a later option overrides an earlier one: after -e, -b 500
 * replaces both the measure and the number. Options without a number are tried first, then those
 * with one, whose text is checked before it becomes a limit. A wrong argument ends the process on
 * the spot, so the caller only ever gets a complete set of options.
 */
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages.h"

namespace kelvarin::strict {

namespace {

const char HELP[] = "Usage: kelvarin-strict [OPTION]... < dump.sql > bugs.osm\n"
                    "  or:  kelvarin < dump.sql | kelvarin-strict [OPTION]... > bugs.osm\n"
                    "Writes the bugs of the dump (or of kelvarin's document) as a document that\n"
                    "strict OSM readers take: values as the table holds them, escaped for XML,\n"
                    "timestamps as YYYY-MM-DDTHH:MM:SSZ (the dump's dates carry no time zone;\n"
                    "Z labels them as UTC), and tag values too long for the reader cut at a\n"
                    "character boundary and marked with U+2026 (...).\n"
                    "\n"
                    "  -b, --max-bytes=N    cut values longer than N bytes after XML decoding\n"
                    "                       (default 1024, what osmium and osm2pgsql take)\n"
                    "  -c, --max-chars=N    cut values longer than N characters instead\n"
                    "  -e, --editing-limit  the same as --max-chars=255, the OSM editing limit\n"
                    "  -q, --quiet          say nothing about repairs\n"
                    "  -v, --verbose        one line for each repair, and the counts always\n"
                    "  -h, --help           show this help and exit\n"
                    "      --version        show the version and exit\n"
                    "\n"
                    "Without -q or -v, one line on standard error counts the repairs when\n"
                    "there are any. Exit status: 0 done, 1 the dump or document cannot be\n"
                    "read, 2 reading or writing failed, 3 a wrong option.\n";

// Does not return, so the checks in number() need no else: the code after each one relies on its
// condition being false.
[[noreturn]] void usage_error(const char* what, const char* arg)
{
    std::fprintf(stderr, msg::USAGE, what, arg);
    std::fputs(msg::TRY_HELP, stderr);
    std::exit(3);
}

// `least` is the weight of the cut mark in the same measure. tag_text::cut_here subtracts that
// weight from the limit, and a smaller limit would wrap around to a huge size_t.
size_t number(const char* option, const char* text, size_t least)
{
    if (text == nullptr)
        usage_error(msg::NEEDS_NUMBER, option);
    // strtoull sets errno only on failure, so an ERANGE left from an earlier call would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text, &end, 10);
    // The first character must be a digit because strtoull itself skips spaces and accepts a sign:
    // "-1" would become the largest value. That also rejects an empty text, and the test of *end
    // rejects "12k". Staying below half of size_t leaves room to add a weight to the limit without
    // overflow.
    if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE || n > static_cast<size_t>(-1) / 2)
        usage_error(msg::NOT_A_NUMBER, text);
    if (n < least)
        usage_error(msg::LIMIT_TOO_SMALL, text);
    return static_cast<size_t>(n);
}

// Whether arg is the option given by its long and short names; sets value
// for one that takes a number (--long=N, --long N, -s N, -sN).
bool takes(const char* arg, const char* long_name, char short_name, int& i, int argc, char** argv, const char*& value)
{
    size_t n = std::strlen(long_name);
    // The '=' must follow the name directly: "--max-bytes=" gives an empty value, which number()
    // rejects, while "--max-bytesize=9" does not match.
    if (std::strncmp(arg, long_name, n) == 0 && arg[n] == '=') {
        value = arg + n + 1;
        return true;
    }
    if (std::strcmp(arg, long_name) == 0 || (arg[0] == '-' && arg[1] == short_name && arg[2] == '\0')) {
        // Steps the caller's i past the number. The next argument is taken whatever it looks like,
        // so "-b -q" fails on "-q" as a number; with none left, nullptr makes number() report the
        // option.
        value = i + 1 < argc ? argv[++i] : nullptr;
        return true;
    }
    // Reached only when something follows the letter: "-b512" gives "512", and "-b=512" gives
    // "=512", which is not a number.
    if (arg[0] == '-' && arg[1] == short_name) {
        value = arg + 2;
        return true;
    }
    return false;
}

bool is(const char* arg, const char* long_name, char short_name)
{
    // A short_name of 0 means there is none. Without that test, a lone "-" would match its own
    // terminator and arg[2] would be read past the end.
    return std::strcmp(arg, long_name) == 0 || (short_name && arg[0] == '-' && arg[1] == short_name && arg[2] == '\0');
}

}  // namespace

run_options parse_options(int argc, char** argv)
{
    run_options o;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (is(arg, "--help", 'h')) {
            std::fputs(HELP, stdout);
            // The flush is checked because stdout is buffered: a failed write of the help may show
            // only here, and gives status 2.
            std::exit(std::fflush(stdout) == 0 ? 0 : 2);
        } else if (is(arg, "--version", 0)) {
            std::fputs("kelvarin-strict " KELVARIN_VERSION "\n", stdout);
            std::exit(std::fflush(stdout) == 0 ? 0 : 2);
        } else if (is(arg, "--editing-limit", 'e')) {
            o.limit = {measure_kind::characters, EDITING_LIMIT};
        } else if (is(arg, "--quiet", 'q')) {
            o.report = report_level::quiet;
        } else if (is(arg, "--verbose", 'v')) {
            o.report = report_level::each;
        } else if (takes(arg, "--max-bytes", 'b', i, argc, argv, value)) {
            o.limit = {measure_kind::bytes, number(arg, value, mark_weight(measure_kind::bytes))};
        } else if (takes(arg, "--max-chars", 'c', i, argc, argv, value)) {
            o.limit = {measure_kind::characters, number(arg, value, mark_weight(measure_kind::characters))};
        } else if (arg[0] == '-') {
            // Grouped letters such as "-qv" end up here, as does a lone "-".
            usage_error(msg::UNKNOWN_OPTION, arg);
        } else {
            usage_error(msg::UNEXPECTED_ARGUMENT, arg);
        }
    }
    return o;
}

}  // namespace kelvarin::strict
