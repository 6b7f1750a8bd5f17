// kelvarin's document, element by element, as it is read and rewritten:
// its fixed text byte for byte; the node's id, coordinates and timestamp
// put into the form OSM readers take (value_rules.h), the timestamp left
// out or the whole node left out where they would refuse it; each tag
// value passed through or cut. Anything else stops the run with a message
// naming the line.
#ifndef KELVARIN_STRICT_DOCUMENT_H
#define KELVARIN_STRICT_DOCUMENT_H

#include <cstdint>

#include "input.h"
#include "options.h"

namespace kelvarin::strict {

// What one run did: the nodes written and their tag values, and each kind
// of repair.
struct document_counts {
    uint64_t nodes = 0;
    uint64_t values = 0;
    uint64_t cut = 0;                 // tag values cut to the limit
    uint64_t nodes_left_out = 0;      // without a positive id or a place on the globe
    uint64_t timestamps_dropped = 0;  // not a date an OSM reader takes
    uint64_t coordinates_cut = 0;     // to 24 decimal places
};

// Reads the input to its end and writes the rewritten document to
// standard output (buffered: out_finish writes the rest). Returns only when
// the whole document was rewritten; otherwise ends the run through fail().
document_counts rewrite_document(input_source& in, const run_options& options);

}  // namespace kelvarin::strict

#endif
