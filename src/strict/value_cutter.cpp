/*
 * Passes a value's units on to emit_ until they reach the prefix budget. Later units wait in
 * held_: hold() drops them for the mark once the limit is exceeded, or finish(), called after the
 * last feed(), writes them.
 */
#include "value_cutter.h"

#include <cstring>

namespace kelvarin::strict {

// A limit below the mark's weight would wrap keep_ round to a huge budget.
value_cutter::value_cutter(value_limit limit, bool count_all, emit_function emit)
    : max_(limit.max), keep_(limit.max - mark_weight(limit.measure)), measure_(limit.measure), count_all_(count_all),
      emit_(emit)
{
}

void value_cutter::hold(const char* p, value_unit u)
{
    // With a limit of 10 bytes keep_ is 7: bytes 8 to 10 are held, and an eleventh replaces them
    // with the mark, again 10.
    if (weight_out_ + held_weight_ + u.weight > max_) {
        cut_ = true;
        held_len_ = held_weight_ = 0;
        emit_(CUT_MARK, CUT_MARK_BYTES);
        weight_out_ += mark_weight(measure_);
        return;
    }
    std::memcpy(held_ + held_len_, p, u.len);
    held_len_ += u.len;
    held_weight_ += u.weight;
}

const char* value_cutter::feed(const char* p, const char* end, bool final)
{
    const char* run = p;  // start of the units not yet written, all within the budget
    while (p < end) {
        if (cut_ && !count_all_)
            return end;
        size_t avail = static_cast<size_t>(end - p);
        if (avail < UNIT_MAX_BYTES && !final)
            break;
        value_unit u = unit_at(p, avail, measure_);
        if (u.len == 0) {
            if (!cut_) {
                reference_too_long_ = true;
                break;
            }
            u = {1, 1};  // past the cut only weighed for the report: as its '&'
        }
        weight_in_ += u.weight;
        // Once a unit is held, a lighter one that still fits must not overtake it.
        if (!cut_ && held_len_ == 0 && weight_out_ + u.weight <= keep_) {
            weight_out_ += u.weight;
            p += u.len;
            continue;
        }
        if (!cut_) {
            // The run precedes whatever hold() may emit, so it goes out first.
            if (p > run)
                emit_(run, static_cast<size_t>(p - run));
            hold(p, u);
        }
        p += u.len;
        run = p;
    }
    if (!cut_ && held_len_ == 0 && p > run)
        emit_(run, static_cast<size_t>(p - run));
    return p;
}

void value_cutter::finish()
{
    if (!cut_ && held_len_ > 0)
        emit_(held_, held_len_);
}

}  // namespace kelvarin::strict
