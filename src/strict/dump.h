// The dump as the database's own dump tool writes it, read statement by
// statement: the rows of every INSERT or REPLACE into `bugs` become node
// elements, each value decoded from SQL and written so that a strict XML
// reader gives back the table's characters; every other statement is
// skipped. See man/kelvarin-strict.1, section DUMP INPUT.
#ifndef KELVARIN_STRICT_DUMP_H
#define KELVARIN_STRICT_DUMP_H

#include <cstdint>

#include "input.h"
#include "options.h"

namespace strict {

// What one run did to the rows and values, for the summary line.
struct DumpCounts {
    uint64_t rows_written = 0;
    uint64_t rows_left_out = 0;
    uint64_t chars_replaced = 0;
    uint64_t values_cut = 0;
};

// Reads the dump from `in` to its end and writes the whole document through
// the output (output.h), out_finish included. Returns 0; or, when a `bugs`
// statement cannot be read, writes one message to standard error, closes
// the document after the rows before the fault and returns 1. Failed reads
// and writes end the process (status 2) as everywhere.
int convert_dump(Input& in, const Options& options, DumpCounts& counts);

}  // namespace strict

#endif
