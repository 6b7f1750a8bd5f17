// Cuts one tag value, fed in pieces as it streams past, to a limit: a value
// that weighs more than the limit keeps the longest prefix of whole units
// that leaves room for the mark, then the mark; any other value passes
// byte for byte. Only a few units near the limit are ever held back, so a
// value of any length costs constant memory.
#ifndef KELVARIN_STRICT_VALUE_CUTTER_H
#define KELVARIN_STRICT_VALUE_CUTTER_H

#include <cstddef>

#include "value_units.h"

namespace kelvarin::strict {

// The visible mark of a cut value: U+2026 HORIZONTAL ELLIPSIS, 3 bytes in
// UTF-8, one character.
constexpr char CUT_MARK[] = "\xE2\x80\xA6";
constexpr size_t CUT_MARK_BYTES = sizeof CUT_MARK - 1;

struct value_limit {
    measure_kind measure;
    size_t max;  // the most a value may weigh, the mark included
};

// The weight of the mark in a limit's measure; a limit must be at least
// this.
inline size_t mark_weight(measure_kind m)
{
    return m == measure_kind::bytes ? CUT_MARK_BYTES : 1;
}

using emit_function = void (*)(const char* p, size_t n);

class value_cutter {
public:
    // count_all: go on weighing a cut value to its end (for the report of
    // each cut); otherwise the rest of a cut value is skipped unread.
    value_cutter(value_limit limit, bool count_all, emit_function emit);

    // Takes the value's bytes from p to end; returns where it stopped: at
    // end, or, unless `final`, before a unit that may run past end (less
    // than UNIT_MAX_BYTES from it), or before a numeric character reference
    // too long to weigh (then reference_too_long() is true and the value
    // cannot be cut: feed no more). A unit never spans the quote that ends
    // a value, so bytes up to a quote can always be fed as final.
    const char* feed(const char* p, const char* end, bool final);

    // The value has ended: writes out what was held back.
    void finish();

    bool cut() const { return cut_; }
    bool reference_too_long() const { return reference_too_long_; }
    size_t weight_in() const { return weight_in_; }    // the whole value (with count_all)
    size_t weight_out() const { return weight_out_; }  // what was written, mark included

private:
    void hold(const char* p, value_unit u);

    size_t max_;
    size_t keep_;  // budget of a cut value's prefix
    measure_kind measure_;
    bool count_all_;
    emit_function emit_;
    bool cut_ = false;
    bool reference_too_long_ = false;
    size_t weight_in_ = 0;
    size_t weight_out_ = 0;
    // Units past the prefix budget, written only if the value ends within
    // the limit: their weight is at most the mark's plus one unit's (4),
    // and no unit is longer than UNIT_MAX_BYTES.
    char held_[(CUT_MARK_BYTES + 4) * UNIT_MAX_BYTES];
    size_t held_len_ = 0;
    size_t held_weight_ = 0;
};

}  // namespace kelvarin::strict

#endif
