#include "pages.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>

#include "checked.h"

namespace kelvarin {

#if !defined(MAP_ANONYMOUS) && defined(MAP_ANON)
#define MAP_ANONYMOUS MAP_ANON
#endif

namespace {

#if defined(KELVARIN_HAVE_MADV_HUGEPAGE)
// The huge page size of the common page tables (4 KiB pages, 2 MiB
// huge pages). Where the system's huge pages are larger, the alignment
// costs nothing but a little address space.
constexpr size_t ALIGNMENT = size_t{2} << 20;
#else
constexpr size_t ALIGNMENT = 1;  // the system's pages: every mapping has that
#endif

// The length of the mapping that holds `bytes`: a whole number of huge
// pages, so that each of them can be one; 0 when that does not fit.
size_t mapping_length(size_t bytes)
{
    if (bytes > SIZE_MAX - (ALIGNMENT - 1))
        return 0;
    return (bytes + (ALIGNMENT - 1)) & ~(ALIGNMENT - 1);
}

// A new mapping of `len` bytes (a mapping_length) that starts on an
// ALIGNMENT boundary, or nullptr. Aligned, it is cut out of a larger
// mapping: what lies before the boundary and after the length is unmapped.
char* map_aligned(size_t len, int prot)
{
    size_t extra = ALIGNMENT > 1 ? ALIGNMENT : 0;
    if (len > SIZE_MAX - extra)
        return nullptr;
    void* m = mmap(nullptr, len + extra, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    char* p = static_cast<char*>(m);
    if (extra == 0)
        return p;
    size_t before = (ALIGNMENT - reinterpret_cast<uintptr_t>(p) % ALIGNMENT) % ALIGNMENT;
    if (before > 0)
        munmap(p, before);
    munmap(p + before + len, extra - before);
    return p + before;
}

void advise_huge_pages([[maybe_unused]] char* p, [[maybe_unused]] size_t len)
{
#if defined(KELVARIN_HAVE_MADV_HUGEPAGE)
    madvise(p, len, MADV_HUGEPAGE);  // advice only: ignored where not offered
#endif
}

#if defined(KELVARIN_CHECKED)
// Retired mappings: their pages are given back to the system but their
// addresses stay reserved and inaccessible, so that no new mapping takes
// them while a stale pointer may still aim there. The oldest is unmapped
// once the list is full, which bounds the address space held.
struct retired_mapping {
    void* p;
    size_t len;
};
retired_mapping retired[16];
size_t retired_next = 0;

void unmap(char* p, size_t len)
{
    madvise(p, len, MADV_DONTNEED);
    if (mprotect(p, len, PROT_NONE) != 0) {
        munmap(p, len);
        return;
    }
    retired_mapping& slot = retired[retired_next];
    if (slot.p)
        munmap(slot.p, slot.len);
    slot = {p, len};
    retired_next = (retired_next + 1) % (sizeof retired / sizeof retired[0]);
}
#else
void unmap(char* p, size_t len)
{
    munmap(p, len);
}
#endif

#if defined(KELVARIN_HAVE_MREMAP) && !defined(KELVARIN_CHECKED)
// The mapping p of old_len bytes grown to new_len, its pages moved along,
// or nullptr with p left as it was. Where the mappings are aligned, the
// growth keeps the alignment: in place when the addresses after p are
// free, else into an aligned reservation. Pages that the system moves to
// an address of another alignment cannot stay huge pages.
char* remap(char* p, size_t old_len, size_t new_len)
{
    if (ALIGNMENT == 1) {
        void* m = mremap(p, old_len, new_len, MREMAP_MAYMOVE);
        return m == MAP_FAILED ? nullptr : static_cast<char*>(m);
    }
    if (mremap(p, old_len, new_len, 0) != MAP_FAILED)
        return p;
    char* to = map_aligned(new_len, PROT_NONE);
    if (!to)
        return nullptr;
    void* m = mremap(p, old_len, new_len, MREMAP_MAYMOVE | MREMAP_FIXED, to);
    if (m == MAP_FAILED) {
        munmap(to, new_len);
        return nullptr;
    }
    return static_cast<char*>(m);
}
#endif

}  // namespace

size_t pages_alignment()
{
    return ALIGNMENT;
}

char* pages_new(size_t bytes)
{
    size_t len = mapping_length(bytes);
    if (len == 0)
        return nullptr;
    char* p = map_aligned(len, PROT_READ | PROT_WRITE);
    if (p)
        advise_huge_pages(p, len);
    return p;
}

char* pages_grow(char* p, size_t old_bytes, size_t new_bytes, size_t keep)
{
    size_t old_len = mapping_length(old_bytes);
    size_t new_len = mapping_length(new_bytes);
    if (new_len == 0)
        return nullptr;
#if defined(KELVARIN_HAVE_MREMAP) && !defined(KELVARIN_CHECKED)
    (void)keep;  // every page moves along
    if (new_len == old_len)
        return p;
    // The advice belongs to the mapping: it moves and grows with it.
    return remap(p, old_len, new_len);
#else
    // A checked build always moves, so that a pointer into the old
    // mapping that survived the growth faults.
    char* q = pages_new(new_bytes);
    if (!q)
        return nullptr;
    std::memcpy(q, p, keep);
    unmap(p, old_len);
    return q;
#endif
}

void pages_free(char* p, size_t bytes)
{
    unmap(p, mapping_length(bytes));
}

}  // namespace kelvarin
