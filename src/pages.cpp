#include "pages.h"

#include <cstring>
#include <sys/mman.h>

#include "checked.h"

namespace kelvarin {

#if !defined(MAP_ANONYMOUS) && defined(MAP_ANON)
#define MAP_ANONYMOUS MAP_ANON
#endif

namespace {

void advise_huge_pages([[maybe_unused]] char* p, [[maybe_unused]] size_t bytes)
{
#if defined(KELVARIN_HAVE_MADV_HUGEPAGE)
    madvise(p, bytes, MADV_HUGEPAGE);  // advice only: ignored where not offered
#endif
}

#if defined(KELVARIN_CHECKED)
// Retired mappings: their pages are given back to the system but their
// addresses stay reserved and inaccessible, so that no new mapping takes
// them while a stale pointer may still aim there. The oldest is unmapped
// once the list is full, which bounds the address space held.
struct retired_mapping {
    void* p;
    size_t bytes;
};
retired_mapping retired[16];
size_t retired_next = 0;

void unmap(char* p, size_t bytes)
{
    madvise(p, bytes, MADV_DONTNEED);
    if (mprotect(p, bytes, PROT_NONE) != 0) {
        munmap(p, bytes);
        return;
    }
    retired_mapping& slot = retired[retired_next];
    if (slot.p)
        munmap(slot.p, slot.bytes);
    slot = {p, bytes};
    retired_next = (retired_next + 1) % (sizeof retired / sizeof retired[0]);
}
#else
void unmap(char* p, size_t bytes)
{
    munmap(p, bytes);
}
#endif

}  // namespace

char* pages_new(size_t bytes)
{
    void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    char* p = static_cast<char*>(m);
    advise_huge_pages(p, bytes);
    return p;
}

char* pages_grow(char* p, size_t old_bytes, size_t new_bytes, size_t keep)
{
#if defined(KELVARIN_HAVE_MREMAP) && !defined(KELVARIN_CHECKED)
    (void)keep;  // every page moves along
    void* m = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (m == MAP_FAILED)
        return nullptr;
    char* q = static_cast<char*>(m);
    advise_huge_pages(q, new_bytes);
    return q;
#else
    // A checked build always moves, so that a pointer into the old
    // mapping that survived the growth faults.
    char* q = pages_new(new_bytes);
    if (!q)
        return nullptr;
    std::memcpy(q, p, keep);
    unmap(p, old_bytes);
    return q;
#endif
}

void pages_free(char* p, size_t bytes)
{
    unmap(p, bytes);
}

}  // namespace kelvarin
