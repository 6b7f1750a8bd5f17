// The command line of kelvarin-strict.
#ifndef KELVARIN_STRICT_OPTIONS_H
#define KELVARIN_STRICT_OPTIONS_H

#include "value_cutter.h"

namespace kelvarin::strict {

// How much goes to standard error about the values that were cut.
enum class report_level { quiet, summary, each };

struct run_options {
    value_limit limit{measure_kind::bytes, 1024};  // what osmium and osm2pgsql take
    report_level report = report_level::summary;
};

// The OSM editing limit of a tag value, in characters.
constexpr size_t EDITING_LIMIT = 255;

// Reads the arguments; prints the help or the version and exits 0, or
// prints what is wrong and exits 3.
run_options parse_options(int argc, char** argv);

}  // namespace kelvarin::strict

#endif
