// The command line of kelvarin-strict.
#ifndef KELVARIN_STRICT_OPTIONS_H
#define KELVARIN_STRICT_OPTIONS_H

#include "value_cutter.h"

namespace strict {

// How much goes to standard error about the values that were cut.
enum class Report { quiet, summary, each };

struct Options {
    Limit limit{Measure::bytes, 1024};  // what osmium and osm2pgsql take
    Report report = Report::summary;
};

// The OSM editing limit of a tag value, in characters.
constexpr size_t EDITING_LIMIT = 255;

// Reads the arguments; prints the help or the version and exits 0, or
// prints what is wrong and exits 3.
Options parse_options(int argc, char** argv);

}  // namespace strict

#endif
