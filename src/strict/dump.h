// The dump as the database's own dump tool writes it, read statement by
// statement: the rows of every INSERT or REPLACE into `bugs` become node
// elements, each value decoded from SQL and written so that a strict XML
// reader gives back the table's characters; every other statement is
// skipped. See man/kelvarin-strict.1, section DUMP INPUT.
#ifndef KELVARIN_STRICT_DUMP_H
#define KELVARIN_STRICT_DUMP_H

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "options.h"

namespace kelvarin::strict {

// What one run did to the rows and values, for the summary line.
struct dump_counts {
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
int convert_dump(input_source& in, const run_options& options, dump_counts& counts);

// What the reading of a statement depends on besides its own bytes: the
// terminator, the columns of an INSERT without a column list (field
// numbers, in the order of a row), and whether `bugs` was seen yet.
struct statement_context {
    std::string delimiter;
    std::vector<int> columns;
    bool seen_bugs = false;

    bool operator==(const statement_context& o) const
    {
        return delimiter == o.delimiter && columns == o.columns && seen_bugs == o.seen_bugs;
    }
};

// The context at the start of a dump, but for `seen_bugs`: what a stretch
// that starts later assumes until a statement says otherwise.
statement_context usual_context();

// How the reader of one stretch of the dump learns where the next stretch
// starts (dump_segments.h).
struct stretch_bounds {
    // The offset in the dump from which `reached` wants to hear of every
    // place where a statement may start; UINT64_MAX: none yet.
    uint64_t watch = UINT64_MAX;

    // A statement may start at `offset` (>= watch), in `context`: true when
    // the reader is to stop there, because the next stretch starts there
    // and was read in that context. It moves `watch` on otherwise.
    virtual bool reached(uint64_t offset, const statement_context& context) = 0;

    // A CREATE TABLE `bugs` or a DELIMITER gave the reader a new context.
    virtual void context_changed(const statement_context& context) = 0;

protected:
    ~stretch_bounds() = default;
};

// A statement that cannot be read: where, and what was expected and found.
struct dump_failure {
    uint64_t line = 0;  // from 1, counted from where the reading started
    uint64_t column = 0;
    std::string expected, found, hint;

    // The message, for a reading that started after `lines_before` lines.
    std::string message(uint64_t lines_before) const;
};

struct stretch_end {
    bool at_next = false;  // stopped where the next stretch starts; else at the end of the input
    uint64_t lines = 0;    // when at_next: the line feeds before the next stretch, in this one
    bool failed = false;   // a statement could not be read: `failure` says where
    dump_failure failure;
};

// The document's head, and its end: the tail after the rows written, the
// output written out, and `message` on standard error when `status` is not
// 0. Returns `status`.
void start_dump_document();
int end_dump_document(int status, const std::string& message);

// Reads the stretch of the dump that `in` starts with, at a place where a
// statement may start, in `context`, and writes its nodes through the
// output (output.h), without head or tail. `first`: it starts the dump.
// Stops at the end of the input, at a statement that cannot be read, or
// where `bounds` says.
stretch_end read_dump_stretch(input_source& in, const run_options& options, dump_counts& counts,
                              const statement_context& context, bool first, stretch_bounds& bounds);

}  // namespace kelvarin::strict

#endif
