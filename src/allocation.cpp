/*
 * Both wrappers allocate through replaceable pointers and turn a null result into fatal_exit.
 */
#include "allocation.h"

#include <cstdlib>

#include "output.h"

namespace kelvarin {

void* (*kv_malloc_hook)(size_t) = std::malloc;
void* (*kv_realloc_hook)(void*, size_t) = std::realloc;

void kv_out_of_memory()
{
    fatal_exit(msg::OUT_OF_MEMORY);
}

void* kv_malloc(size_t size, const char* failure)
{
    // malloc(0) may return null without having failed, so zero becomes 1.
    void* p = kv_malloc_hook(size ? size : 1);
    if (!p)
        fatal_exit(failure);
    return p;
}

void* kv_realloc(void* p, size_t size, const char* failure)
{
    void* q = kv_realloc_hook(p, size ? size : 1);
    if (!q)
        fatal_exit(failure);
    return q;
}

}  // namespace kelvarin
