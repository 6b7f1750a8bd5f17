// Heap allocation. kv_malloc takes the fatal path (output.h: a message,
// what was written flushed, exit status 2) when there is no memory, and so
// never returns a null pointer. The hooks under it are plain allocators and
// do return null when they fail: the storage code calls them directly
// (input_storage.cpp, held_values.cpp) and checks for null itself, to end
// with a message of its own or to grow a block with realloc, which has no
// checked wrapper here.
#ifndef KELVARIN_MEMORY_H
#define KELVARIN_MEMORY_H

#include <cstddef>

// Allocation hooks, malloc and realloc by default: null on failure. Tests
// replace them to make an allocation fail.
extern void* (*kv_malloc_hook)(size_t size);
extern void* (*kv_realloc_hook)(void* ptr, size_t size);

// `size` bytes (at least one), never null.
void* kv_malloc(size_t size);

// Reports the exhausted memory and ends the process with status 2.
[[noreturn]] void kv_out_of_memory();

#endif
