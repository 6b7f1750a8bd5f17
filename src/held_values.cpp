#include "held_values.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "checked.h"
#include "allocation.h"
#include "pages.h"

namespace {

[[maybe_unused]] bool within(const text_view& v, const char* from, size_t bytes)
{
    return lies_in(v.s, from, bytes) && static_cast<size_t>(v.s - from) + v.n + simd::PAD <= bytes;
}

}  // namespace

void held_values::move_out_of(input_storage& in)
{
    size_t need = 0;
    bool any = false;
    for (size_t k = 0; k < count; ++k) {
        if (in.holds(values[k].s)) {
            any = true;
            need += values[k].n;
        }
    }
    if (!any)
        return;
    // Large values stay where they are: their storage is set aside (at most
    // one at a time), and the input goes on in a new mapping.
    if (need >= SET_ASIDE_FROM && !set_aside) {
        size_t bytes = 0;
        if (char* old = in.exchange_mapping(bytes)) {
            set_aside = old;
            set_aside_bytes = bytes;
            return;
        }
    }
    if (side_used + need + simd::PAD > side_size) {
        size_t size = side_used + need + simd::PAD;
        if (size < 2 * side_size)
            size = 2 * side_size;
        grow_side(size);
    }
    for (size_t k = 0; k < count; ++k) {
        text_view& v = values[k];
        if (in.holds(v.s)) {
            char* to = side + side_used;
            std::memcpy(to, v.s, v.n);
            v.s = to;
            side_used += v.n;
        }
    }
    // The escaper and the copies read whole blocks past a value's end.
    std::memset(side + side_used, 0, simd::PAD);
}

// The held values' offsets in the side storage are taken before the
// realloc: once it has moved the storage, the old block is gone, and no
// pointer into it may be compared or subtracted.
void held_values::grow_side(size_t size)
{
    constexpr size_t NOT_IN_SIDE = SIZE_MAX;
    size_t side_offset[MAX_HELD];
    for (size_t k = 0; k < count; ++k)
        side_offset[k] = lies_in(values[k].s, side, side_size) ? static_cast<size_t>(values[k].s - side) : NOT_IN_SIDE;
    char* p = static_cast<char*>(kv_realloc(side, size));
    for (size_t k = 0; k < count; ++k)
        if (side_offset[k] != NOT_IN_SIDE)
            values[k].s = p + side_offset[k];
    side = p;
    side_size = size;
}

void held_values::check([[maybe_unused]] const input_storage& in) const
{
#if defined(KELVARIN_CHECKED)
    for (size_t k = 0; k < count; ++k) {
        const text_view& v = values[k];
        bool in_input = within(v, in.buf, in.bytes()) && v.s + v.n <= in.data_end;
        KELVARIN_CHECK(in_input || within(v, side, side_size) || within(v, set_aside, set_aside_bytes),
                       "a held value lies in live storage, padding after it");
    }
#endif
}

void held_values::check_none_in([[maybe_unused]] const char* from, [[maybe_unused]] size_t bytes) const
{
#if defined(KELVARIN_CHECKED)
    for (size_t k = 0; k < count; ++k)
        KELVARIN_CHECK(!lies_in(values[k].s, from, bytes), "no held value lies in storage that is given back");
#endif
}

void held_values::release_set_aside()
{
    check_none_in(set_aside, set_aside_bytes);
    pages_free(set_aside, set_aside_bytes);
    set_aside = nullptr;
    set_aside_bytes = 0;
}

void held_values::release()
{
    count = 0;
    if (set_aside)
        release_set_aside();
    std::free(side);
    *this = held_values{};
}
