// An executable model of kelvarin-strict's dump mode: the SQL dump in, the
// document, the exit status and the counts of repairs out. It holds the
// whole dump in one string and reads it by plain recursive descent, one
// small function per rule, so that each rule can be checked by reading it;
// it shares no code with src/strict.
//
// Used by the dump model tests (against strict::convert_dump) and by the
// dump fuzz target, so it does not depend on GoogleTest.
#ifndef KELVARIN_DUMP_MODEL_H
#define KELVARIN_DUMP_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace dump_model {

// How a tag value is weighed against the limit: bytes of UTF-8, or
// characters with a 4-byte character weighing two.
enum class measure { bytes, characters };

struct limit {
    measure unit;
    size_t max;  // the mark included; at least the mark's weight
};

constexpr limit DEFAULT_LIMIT{measure::bytes, 1024};

struct counts {
    uint64_t rows_written = 0;
    uint64_t rows_left_out = 0;
    uint64_t chars_replaced = 0;
    uint64_t values_cut = 0;

    bool operator==(const counts& o) const
    {
        return rows_written == o.rows_written && rows_left_out == o.rows_left_out &&
               chars_replaced == o.chars_replaced && values_cut == o.values_cut;
    }
    bool operator!=(const counts& o) const { return !(*this == o); }
};

struct result {
    std::string out;  // standard output: the whole document
    int status;       // 0, or 1 when a statement could not be read
    counts n;
};

// What dump mode makes of `dump`.
result convert(const std::string& dump, limit lim = DEFAULT_LIMIT);

extern const std::string doc_head;
extern const std::string doc_tail;

// The pieces of the value rules, for the model's own tests.

// A coordinate's text as written, or false when it is not a number or
// lies past `bound` (90 or 180); cut tells that fraction digits were
// dropped.
bool coordinate(const std::string& text, int bound, std::string& out, bool& cut);

// The timestamp attribute's value for a last_changed text, or "".
std::string timestamp(const std::string& text);

// The id as written, or "" when the row is to be left out.
std::string node_id(const std::string& text);

// Invalid UTF-8 and characters XML cannot hold replaced by U+FFFD;
// `replaced` counts them.
std::string replace_unwritable(const std::string& text, uint64_t& replaced);

// The value cut to the limit (mark included); `cut` tells whether it was.
std::string cut_value(const std::string& text, limit lim, bool& cut);

// The value escaped for a single-quoted XML attribute.
std::string escape(const std::string& text);

}  // namespace dump_model

#endif
