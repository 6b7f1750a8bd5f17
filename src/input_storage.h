// The scanner's input storage: one block holding the data read so far, two
// 0 end markers after it, and zeroed padding after those:
//
//   buf ............ data_end [0][0] [simd::PAD zero bytes] ... buf + bytes()
//
// data_end is the first end marker; the padding lets block loads start
// anywhere in the data. A 0 byte is the end of the data only where it
// stands at data_end; before it, it is data.
//
// Small storage comes from the heap; from MAPPED_FROM bytes on it is a
// mapping of its own (pages.h), grown by moving pages.
#ifndef KELVARIN_INPUT_STORAGE_H
#define KELVARIN_INPUT_STORAGE_H

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace kelvarin {

// Whether p points into the n bytes from `from` (none when from is null).
inline bool lies_in(const char* p, const char* from, size_t n)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(from);
    return from && a >= b && a - b < n;
}

constexpr size_t INITIAL_CAPACITY = 16384;  // capacity for data at creation
constexpr size_t READ_SIZE = 8192;          // largest read request

// Bytes of the capacity that the data never takes.
constexpr size_t DATA_SPARE = 1;

// From this many bytes on, storage is a mapping of its own.
constexpr size_t MAPPED_FROM = size_t{1} << 20;

struct input_storage {
    // Bytes of storage beyond the data capacity: the two end markers and
    // the padding after them.
    static constexpr size_t EXTRA = 2 + simd::PAD;

    char* buf = nullptr;       // the storage
    size_t size = 0;           // capacity for data; grows by doubling, never shrinks
    bool mapped = false;       // buf is a mapping of its own, not from the heap
    char* data_end = nullptr;  // the first end marker (see exchange_mapping)

    size_t bytes() const { return size + EXTRA; }
    // p points into the storage.
    bool holds(const char* p) const { return lies_in(p, buf, bytes()); }

    // The first storage, INITIAL_CAPACITY bytes of data; the fatal path
    // when there is no memory for it.
    void create();

    // Grows the capacity past `need` bytes of data, keeping the first
    // `keep` bytes; the fatal overflow path when it cannot.
    void grow_past(size_t need, size_t keep);

    // n bytes of data are in place: puts the end markers and the padding.
    void set_data_end(size_t n);

    // For a mapping: puts a new mapping of the same size in its place and
    // returns the old one, as it is, with its size in `old_bytes`; nullptr
    // when the storage is not a mapping or there is no memory for a new one.
    // Only `buf` changes: `data_end` is left pointing at the end of the data
    // in the old mapping, which the caller keeps readable. The refill relies
    // on that to measure the token in progress and carry it over from the
    // old mapping (scanner::refill); the new mapping holds no data until the
    // refill's set_data_end.
    char* exchange_mapping(size_t& old_bytes);

    // Gives the storage back.
    void release();
};

}  // namespace kelvarin

#endif
