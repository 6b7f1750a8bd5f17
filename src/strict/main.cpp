// kelvarin-strict: the dump, or kelvarin's document, in; a document for
// strict OSM readers out. See man/kelvarin-strict.1.
#include <cstdio>

#include "document.h"
#include "dump.h"
#include "dump_segments.h"
#include "input.h"
#include "messages.h"
#include "options.h"
#include "output.h"

int main(int argc, char** argv)
{
    using namespace kelvarin::strict;
    // For --help, --version or a wrong argument this call exits the process, so none of them waits
    // for standard input.
    run_options options = parse_options(argc, argv);
    input_source in;
    // kelvarin's document starts with its XML declaration; a dump never
    // starts with '<'.
    if (!in.ensure(1) || *in.pos != '<') {
        // Empty input is handled as a dump too: ensure(1) is false then, and the || keeps *in.pos
        // from being read. The byte tested is only looked at, not consumed, so either reader
        // starts at the first byte.
        dump_counts dump;
        unsigned threads = dump_threads(options);
        int status =
            threads > 1 ? convert_dump_in_stretches(in, options, dump, threads) : convert_dump(in, options, dump);
        bool repaired = dump.rows_left_out + dump.chars_replaced + dump.values_cut > 0;
        // With -v the counts are printed even when all are zero; by default they need at least one
        // repair, and -q prints none.
        if (options.report == report_level::each || (options.report == report_level::summary && repaired))
            std::fprintf(stderr, msg::DUMP_SUMMARY, static_cast<unsigned long long>(dump.rows_written),
                         static_cast<unsigned long long>(dump.rows_left_out),
                         static_cast<unsigned long long>(dump.chars_replaced),
                         static_cast<unsigned long long>(dump.values_cut), options.limit.max,
                         unit_name(options.limit.measure));
        // Returned only after the summary, so a conversion that ends with a nonzero status still
        // has its counts reported.
        return status;
    }
    document_counts counts = rewrite_document(in, options);
    // Writes what is still buffered before anything is reported: if that write fails, the process
    // exits with 2 and prints no summary.
    out_finish();
    bool repaired = counts.nodes_left_out + counts.timestamps_dropped + counts.coordinates_cut > 0;
    if (options.report == report_level::each ||
        (options.report == report_level::summary && (counts.cut > 0 || repaired))) {
        std::fprintf(stderr, msg::CUT_SUMMARY, static_cast<unsigned long long>(counts.cut),
                     static_cast<unsigned long long>(counts.values), options.limit.max,
                     unit_name(options.limit.measure), static_cast<unsigned long long>(counts.nodes));
        if (repaired)
            std::fprintf(stderr, msg::REPAIR_SUMMARY, static_cast<unsigned long long>(counts.nodes_left_out),
                         static_cast<unsigned long long>(counts.timestamps_dropped),
                         static_cast<unsigned long long>(counts.coordinates_cut));
        // CUT_SUMMARY has no line feed of its own, so that the repairs can continue its line; this
        // ends the line in both cases.
        std::fputc('\n', stderr);
    }
    return 0;
}
