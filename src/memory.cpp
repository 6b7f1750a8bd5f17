#include "memory.h"

#include <cstdio>
#include <cstdlib>

#include "output.h"

void* (*kv_malloc_hook)(size_t) = std::malloc;
void* (*kv_realloc_hook)(void*, size_t) = std::realloc;

void kv_out_of_memory()
{
    std::fputs("error: out of memory\n", stderr);
    out_flush();
    std::exit(2);
}

void* kv_malloc(size_t size)
{
    void* p = kv_malloc_hook(size ? size : 1);
    if (!p)
        kv_out_of_memory();
    return p;
}
