// Heap allocation whose failure takes the fatal path (output.h): a
// message, what was written flushed, exit status 2. Never returns a null
// pointer.
#ifndef KELVARIN_MEMORY_H
#define KELVARIN_MEMORY_H

#include <cstddef>

// Allocation hooks, malloc and realloc by default; tests replace them to
// make an allocation fail.
extern void* (*kv_malloc_hook)(size_t size);
extern void* (*kv_realloc_hook)(void* ptr, size_t size);

void* kv_malloc(size_t size);

// Reports the exhausted memory and ends the process with status 2.
[[noreturn]] void kv_out_of_memory();

#endif
