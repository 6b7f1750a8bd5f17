#include "held_values.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "allocation.h"
#include "checked.h"
#include "pages.h"

namespace kelvarin {

namespace {

[[maybe_unused]] bool within(const text_view& v, const char* from, size_t bytes)
{
    return lies_in(v.s, from, bytes) && static_cast<size_t>(v.s - from) + v.n + simd::PAD <= bytes;
}

// The steps of move_out_of.

// The bytes of the held values that lie in `in`; `any` tells whether one
// does (an empty one counts).
size_t bytes_held_in(const held_values& h, const input_storage& in, bool& any)
{
    size_t bytes = 0;
    for (size_t k = 0; k < h.count; ++k) {
        if (in.holds(h.values[k].s)) {
            any = true;
            bytes += h.values[k].n;
        }
    }
    return bytes;
}

// Sets the storage of `in` aside as it is, with the values in it, and puts
// a new mapping in its place; false, with nothing changed, when `in` is
// not a mapping or there is no memory for a new one.
bool set_aside_with(held_values& h, input_storage& in)
{
    size_t bytes = 0;
    char* old = in.exchange_mapping(bytes);
    if (!old)
        return false;
    h.set_aside = old;
    h.set_aside_bytes = bytes;
    return true;
}

// The size the side storage must grow to for `need` more bytes and the
// padding after them (at least twice its size), or 0 when it has the room.
size_t side_growth(const held_values& h, size_t need)
{
    size_t size = h.side_used + need + simd::PAD;
    if (size <= h.side_size)
        return 0;
    return size < 2 * h.side_size ? 2 * h.side_size : size;
}

// Copies every held value that lies in `in` into the side storage, where
// it then points, and zeroes the padding after the copies: the escaper and
// the copies read whole blocks past a value's end.
void copy_to_side(held_values& h, const input_storage& in)
{
    for (size_t k = 0; k < h.count; ++k) {
        text_view& v = h.values[k];
        if (in.holds(v.s)) {
            char* to = h.side + h.side_used;
            // Whole blocks, through the padding after the value and after
            // the copy (the next copy writes over what lands there).
            simd::copy::run<simd::baseline>(simd::padded_out{to}, simd::padded{v.s}, v.n);
            v.s = to;
            h.side_used += v.n;
        }
    }
    std::memset(h.side + h.side_used, 0, simd::PAD);
}

}  // namespace

void held_values::move_out_of(input_storage& in)
{
    if (count == 0)  // between rows: nothing is held
        return;
    bool any = false;
    size_t need = bytes_held_in(*this, in, any);
    if (!any)
        return;
    // Large values stay where they are: their storage is set aside (at most
    // one at a time), and the input goes on in a new mapping.
    if (need >= SET_ASIDE_FROM && !set_aside && set_aside_with(*this, in))
        return;
    if (size_t size = side_growth(*this, need))
        grow_side(size);
    copy_to_side(*this, in);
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

}  // namespace kelvarin
