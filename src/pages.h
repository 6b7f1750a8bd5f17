// Large storage in mappings of its own, for the scanner's input once it
// outgrows the heap: growing it can move pages instead of copying bytes,
// and the kernel may back it with huge pages.
//
// Two facilities are used where the system has them, found by a configure
// check (CMakeLists.txt), never by the system's name:
//   KELVARIN_HAVE_MREMAP       growth by moving pages (mremap, MREMAP_MAYMOVE,
//                              MREMAP_FIXED); otherwise a new mapping, a copy,
//                              the old unmapped
//   KELVARIN_HAVE_MADV_HUGEPAGE  advice to use huge pages; otherwise none
//
// With the advice, every mapping starts on a 2 MiB boundary and its length
// is rounded up to a multiple of 2 MiB (pages_alignment()), before and
// after growth: growth moves pages only to an address of the same
// alignment (in place, or into an aligned reservation), since huge pages
// that the system moves to another alignment are split into small ones.
// The advice belongs to the mapping and stays with it as it grows.
//
// In a checked build (KELVARIN_CHECKED: the sanitizer build and debug
// builds) growth always moves to a new mapping, and what growth leaves
// behind and what is released is retired, not unmapped at once: its pages
// are given back to the system (MADV_DONTNEED), but its addresses stay
// reserved and inaccessible, so that a stale pointer into it faults at once
// instead of reading pages that happen to be mapped there again. The last
// 16 retired mappings are kept so; retiring one more unmaps the oldest, and
// a mapping that cannot be made inaccessible is unmapped at once.
#ifndef KELVARIN_PAGES_H
#define KELVARIN_PAGES_H

#include <cstddef>

namespace kelvarin {

// The alignment of every mapping's start and length: 2 MiB where huge
// pages are advised, else 1 (the system's pages, which every mapping has).
size_t pages_alignment();

// A new zero-filled mapping of `bytes`, or nullptr.
char* pages_new(size_t bytes);

// The mapping p of old_bytes made new_bytes large (new_bytes > old_bytes),
// its first `keep` bytes kept; the result may lie elsewhere, and p is then
// gone. nullptr when there is no memory, with p left as it was.
char* pages_grow(char* p, size_t old_bytes, size_t new_bytes, size_t keep);

// Gives the mapping p of `bytes` back.
void pages_free(char* p, size_t bytes);

}  // namespace kelvarin

#endif
