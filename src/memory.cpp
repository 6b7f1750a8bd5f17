/*
 * Allocates through a replaceable hook and ends the process on null.
 */
#include "memory.h"

#include <cstdlib>

#include "output.h"

void* (*kv_malloc_hook)(size_t) = std::malloc;
void* (*kv_realloc_hook)(void*, size_t) = std::realloc;

void kv_out_of_memory()
{
    fatal_exit("error: out of memory");
}

void* kv_malloc(size_t size)
{
    // malloc(0) may return null, which would pass for exhausted memory.
    void* p = kv_malloc_hook(size ? size : 1);
    if (!p)
        kv_out_of_memory();
    return p;
}
