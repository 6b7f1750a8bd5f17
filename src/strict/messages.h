// Every text kelvarin-strict writes to standard error, in one place: the
// manual page documents each of them in its DIAGNOSTICS (tests/docs checks).
#ifndef KELVARIN_STRICT_MESSAGES_H
#define KELVARIN_STRICT_MESSAGES_H

namespace kelvarin::strict::msg {

// Failures.
constexpr char BAD_SHAPE[] = "kelvarin-strict: line %llu: not a kelvarin document: expected %s, found %s\n";
constexpr char BAD_SHAPE_IN_NODE[] =
    "kelvarin-strict: line %llu: node %s: not a kelvarin document: expected %s, found %s\n";
constexpr char CANNOT_READ[] = "kelvarin-strict: cannot read standard input: %s\n";
constexpr char CANNOT_WRITE[] = "kelvarin-strict: cannot write standard output: %s\n";

// What BAD_SHAPE says was expected, where it is not kelvarin's fixed text.
constexpr char EXPECTED_HEAD[] = "the document head";
constexpr char EXPECTED_ELEMENT[] = "a node element or the document tail";
constexpr char EXPECTED_TIMESTAMP[] = "a timestamp YYYY-MM-DD HH:MM:SS";
constexpr char EXPECTED_DATE[] = "a date YYYY-MM-DD HH:MM:SS or an empty value";
constexpr char EXPECTED_SHORT_REFERENCE[] = "a character reference of at most 16 bytes in a value that is cut";
constexpr char EXPECTED_NO_QUOTE[] = "no bare quote in a value that is cut";
constexpr char EXPECTED_NUMBER[] = "a number";
constexpr char EXPECTED_ESCAPED[] = "a value without '<'";
constexpr char EXPECTED_END[] = "the end of input after the document tail";
constexpr char FOUND_END[] = "end of input";

// The report of cut values and of the other repairs: the summary is
// CUT_SUMMARY, then REPAIR_SUMMARY when there were others, then a line feed.
constexpr char CUT_VALUE[] = "kelvarin-strict: line %llu: node %s: %s cut from %zu to %zu %s\n";
constexpr char CUT_SUMMARY[] = "kelvarin-strict: %llu of %llu tag values cut to at most %zu %s (%llu nodes)";
constexpr char REPAIR_SUMMARY[] =
    "; %llu nodes left out, %llu timestamps left out, %llu coordinates cut to 24 decimal places";
constexpr char NODE_LEFT_OUT[] = "kelvarin-strict: line %llu: node left out: %s %s %s\n";
constexpr char TIMESTAMP_LEFT_OUT[] = "kelvarin-strict: line %llu: node %s: timestamp %s left out: not a date from "
                                      "1970-01-01 00:00:01 to 2106-02-07 06:28:15\n";

// A wrong command line: USAGE with one of the reasons, then TRY_HELP.
constexpr char USAGE[] = "kelvarin-strict: %s: %s\n";
constexpr char TRY_HELP[] = "Try 'kelvarin-strict --help'.\n";
constexpr char UNKNOWN_OPTION[] = "unknown option";
constexpr char UNEXPECTED_ARGUMENT[] = "unexpected argument (the document is read from standard input)";
constexpr char NEEDS_NUMBER[] = "option needs a number";
constexpr char NOT_A_NUMBER[] = "not a number";
constexpr char LIMIT_TOO_SMALL[] = "limit too small for the mark";

// Dump mode: a statement of `bugs` that cannot be read (FOUND_END as the
// found text at the end of input), with one of the hints after it.
constexpr char DUMP_BAD[] = "kelvarin-strict: line %llu, column %llu: expected %s, found %s%s\n";
constexpr char HINT_COMPRESSED[] = " (this is %s data: decompress it first, e.g. %s dump.sql.%s | kelvarin-strict)";
constexpr char HINT_CUT_OFF[] = " (the dump ends inside a statement: it may have been cut off)";
constexpr char HINT_OTHER_TABLE[] = " (the dump holds no table `bugs`: is it a dump of another table?)";
constexpr char HINT_COLUMNS[] = " (this table `bugs` has no such column: is it another table of that name?)";
constexpr char HINT_HEX[] = " (binary values as written with --hex-blob are not taken: dump without it)";

// Dump mode: the report of what was repaired.
constexpr char DUMP_SUMMARY[] =
    "kelvarin-strict: %llu rows written, %llu left out, %llu characters replaced, %llu values cut to at most %zu %s\n";
constexpr char ROW_LEFT_OUT[] = "kelvarin-strict: line %llu: row left out: %s %s %s\n";
constexpr char NOT_POSITIVE_ID[] = "is not a positive integer";
constexpr char NOT_A_COORDINATE[] = "is not a number";
constexpr char OFF_THE_GLOBE[] = "is not on the globe";
constexpr char VALUE_REPLACED[] = "kelvarin-strict: line %llu: node %s: %s: %llu characters replaced by U+FFFD\n";
constexpr char COORDINATE_SHORTENED[] = "kelvarin-strict: line %llu: node %s: %s cut to 24 decimal places\n";

}  // namespace kelvarin::strict::msg

#endif
