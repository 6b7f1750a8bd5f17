// The values of the row in hand, which the parser holds while the scanner
// reads on: they point into the scanner's storage, so before the storage's
// contents move (a refill) they are moved out of it, into side storage, or,
// when they are large and it can be done (SET_ASIDE_FROM), the storage they
// lie in is set aside as it is until the row is done.
//
// The invariant: every value held points into live storage, with at least
// simd::PAD readable bytes after its last byte, at every refill, growth,
// set-aside and release. That holds for empty values too: no byte of
// theirs is read, but the blocks after them are. The live storages are the
// input storage (before data_end), the side storage and the storage set
// aside. Checked builds (checked.h) check it after each refill and before
// any storage is given back or its contents move.
#ifndef KELVARIN_HELD_VALUES_H
#define KELVARIN_HELD_VALUES_H

#include <cstddef>

#include "checked.h"
#include "input_storage.h"
#include "tokens.h"

namespace kelvarin {

// Held values in the input storage of at least this many bytes in all are
// normally not copied: the storage they lie in is set aside, as it is, and
// reading goes on in a new mapping of the same size. They are copied into
// the side storage like smaller ones when a set-aside is already held (there
// is at most one), when the input storage is not a mapping, or when there
// is no memory for a new mapping.
constexpr size_t SET_ASIDE_FROM = MAPPED_FROM;

// The most values held at once: a row's (the parser checks that they fit).
constexpr size_t MAX_HELD = 8;

struct held_values {
    text_view* values = nullptr;  // the parser's values that may lie in the input storage
    size_t count = 0;
    char* side = nullptr;  // their copies once a refill has moved them out
    size_t side_used = 0;
    size_t side_size = 0;
    char* set_aside = nullptr;  // or the large storage they lie in, kept as it was
    size_t set_aside_bytes = 0;

    // The first `n` of `v` are the parser's and may point into the input
    // storage; they stay valid until the next call with other values. A
    // call with n = 0 ends the row: the side storage is used afresh and the
    // storage set aside is given back.
    void hold(text_view* v, size_t n)
    {
        KELVARIN_CHECK(n <= MAX_HELD, "no more values are held than MAX_HELD");
        values = v;
        count = n;
        if (n == 0) {
            side_used = 0;
            if (set_aside)
                release_set_aside();
        }
    }

    // Before the contents of `in` move: moves every held value that lies
    // in it out, or sets it aside with them (then `in` is new storage).
    void move_out_of(input_storage& in);

    // Checked builds: the invariant above, and that no held value lies in
    // [from, from + bytes), which is about to be given back or to move.
    void check(const input_storage& in) const;
    void check_none_in(const char* from, size_t bytes) const;

    void release_set_aside();

    // Gives all storage back.
    void release();

private:
    // Grows the side storage to `size` bytes; the held values in it move along.
    void grow_side(size_t size);
};

}  // namespace kelvarin

#endif
