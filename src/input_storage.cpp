/*
 * Keeps the input in one block that starts on the heap and becomes a page mapping once large. The
 * mapped flag picks how the block is grown and freed, so it is set when the mapping replaces the
 * heap block. Growth can move buf but leaves data_end alone, so set_data_end must follow before
 * data_end is used.
 */
#include "input_storage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "allocation.h"
#include "messages.h"
#include "output.h"
#include "pages.h"

namespace kelvarin {

namespace {

[[noreturn]] void overflow()
{
    fatal_exit(msg::STORAGE_OVERFLOW);
}

// The next capacity: twice the old, or an eighth more once doubling would
// overflow.
size_t grown(size_t old)
{
    constexpr size_t extra = input_storage::EXTRA;
    size_t cap = old <= (SIZE_MAX - extra) / 2 ? 2 * old : old + old / 8;
    // The first test catches a sum that wrapped, the second a capacity with no room left for
    // EXTRA.
    if (cap <= old || cap > SIZE_MAX - extra)
        overflow();
    return cap;
}

}  // namespace

void input_storage::create()
{
    buf = static_cast<char*>(kv_malloc(INITIAL_CAPACITY + EXTRA, msg::NO_INPUT_STORAGE));
    size = INITIAL_CAPACITY;
    mapped = false;
    set_data_end(0);
}

// Nothing is zeroed here: the data and the padding after it are written by
// the refill.
void input_storage::grow_past(size_t need, size_t keep)
{
    // Equality grows too: with size 16384, a need of 16384 doubles it to 32768.
    while (size <= need) {
        size_t cap = grown(size);
        size_t new_bytes = cap + EXTRA;
        char* p;
        if (new_bytes < MAPPED_FROM) {
            p = static_cast<char*>(kv_realloc(buf, new_bytes, msg::STORAGE_OVERFLOW));
        } else if (mapped) {
            p = pages_grow(buf, bytes(), new_bytes, keep);
        } else {
            p = pages_new(new_bytes);
            if (p) {
                std::memcpy(p, buf, keep);
                std::free(buf);
                mapped = true;
            }
        }
        if (!p)
            overflow();
        buf = p;
        size = cap;
    }
}

void input_storage::set_data_end(size_t n)
{
    data_end = buf + n;
    // Stays inside the block only while n is at most size.
    std::memset(data_end, 0, EXTRA);
}

char* input_storage::exchange_mapping(size_t& old_bytes)
{
    if (!mapped)
        return nullptr;
    char* fresh = pages_new(bytes());
    if (!fresh)
        return nullptr;
    char* old = buf;
    old_bytes = bytes();
    buf = fresh;
    return old;
}

void input_storage::release()
{
    // The size passed here comes from the fields, so the reset has to come last.
    if (mapped)
        pages_free(buf, bytes());
    else
        std::free(buf);
    *this = input_storage{};
}

}  // namespace kelvarin
