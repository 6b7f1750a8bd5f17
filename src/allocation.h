// Heap allocation that never returns a null pointer: kv_malloc and
// kv_realloc take the fatal path (output.h: the message, what was written
// flushed, exit status 2) when there is no memory. Every allocation of the
// program goes through them; a caller whose failure has a message of its
// own passes it.
#ifndef KELVARIN_ALLOCATION_H
#define KELVARIN_ALLOCATION_H

#include <cstddef>

#include "messages.h"

namespace kelvarin {

// `size` bytes (at least one). Never null: without memory the process ends
// with `failure` on standard error (msg::OUT_OF_MEMORY unless the caller
// has a message of its own).
[[nodiscard]] void* kv_malloc(size_t size, const char* failure = msg::OUT_OF_MEMORY);

// The block p (null, or from kv_malloc or kv_realloc) made `size` bytes
// large (at least one), its contents kept up to the smaller size; it may
// move. Never null: without memory the process ends with `failure` on
// standard error, p untouched.
[[nodiscard]] void* kv_realloc(void* p, size_t size, const char* failure = msg::OUT_OF_MEMORY);

// Reports the exhausted memory and ends the process with status 2.
[[noreturn]] void kv_out_of_memory();

// The allocators under kv_malloc and kv_realloc, malloc and realloc by
// default: null when they fail. Tests replace them to make an allocation
// fail; nothing else calls them.
extern void* (*kv_malloc_hook)(size_t size);
extern void* (*kv_realloc_hook)(void* ptr, size_t size);

}  // namespace kelvarin

#endif
