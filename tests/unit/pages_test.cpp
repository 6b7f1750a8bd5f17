// Large storage and its growth (src/pages.h): where huge pages are advised,
// every mapping starts on a 2 MiB boundary and carries the advice before
// and after growth, also when growth cannot stay in place and has to move
// the pages; the bytes kept are kept, every byte asked for can be written,
// and nothing of the address space taken on the way is left behind. The
// same through the input storage, from its first mapping on.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "src/input_storage.h"
#include "src/pages.h"

using namespace kelvarin;

namespace {

constexpr size_t MiB = size_t{1} << 20;

bool aligned(const char* p)
{
    return reinterpret_cast<uintptr_t>(p) % pages_alignment() == 0;
}

// A byte that differs from its neighbours and from one page to the next.
char pattern(size_t k)
{
    return static_cast<char>(k * 7 + k / 4096);
}

void fill(char* p, size_t from, size_t to)
{
    for (size_t k = from; k < to; ++k)
        p[k] = pattern(k);
}

// The first index below n where p differs from the pattern, or n.
size_t first_difference(const char* p, size_t n)
{
    for (size_t k = 0; k < n; ++k)
        if (p[k] != pattern(k))
            return k;
    return n;
}

// Whether the mapping holding p carries the huge-page advice, as the
// system reports it (the "hg" flag in /proc/self/smaps); -1 when it does
// not report it.
int advised_huge(const char* p)
{
    std::ifstream smaps("/proc/self/smaps");
    if (!smaps)
        return -1;
    auto at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    std::string line;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        if (std::sscanf(line.c_str(), "%llx%c%llx", &from, &dash, &to) == 3 && dash == '-') {
            inside = at >= from && at < to;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.find(" hg") != std::string::npos ? 1 : 0;
    }
    return -1;
}

// The number of mappings of the process, as the system lists them; 0 when
// it does not.
size_t mappings()
{
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    std::string line;
    while (std::getline(maps, line))
        ++n;
    return n;
}

// Whether this system offers huge pages to advised mappings at all.
bool huge_pages_offered()
{
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string s;
    if (!f || !std::getline(f, s) || s.find("[never]") != std::string::npos)
        return false;
#if !defined(MADV_HUGEPAGE)
    return false;
#else
    // An emulator (qemu-user) takes the advice without passing it on, so
    // the system lists none: advise a mapping directly and look.
    const size_t n = size_t{2} << 20;
    void* m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return false;
    bool shown = madvise(m, n, MADV_HUGEPAGE) == 0 && advised_huge(static_cast<const char*>(m)) == 1;
    munmap(m, n);
    return shown;
#endif
}

struct growth_case {
    const char* name;
    size_t first;   // bytes of the first mapping
    size_t factor;  // each growth multiplies the bytes by this
    size_t steps;
    bool blocked;  // the addresses right after each mapping are taken
};

// Takes the page right after the mapping of `bytes` at p, so that growth
// cannot stay in place; nullptr when that page is not free.
void* block_after(char* p, size_t bytes)
{
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t len = (bytes + pages_alignment() - 1) / pages_alignment() * pages_alignment();
    len = (len + page - 1) / page * page;
    void* want = p + len;
    void* m = mmap(want, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return nullptr;
    if (m != want) {
        munmap(m, page);
        return nullptr;
    }
    return m;
}

}  // namespace

#if defined(KELVARIN_HAVE_MADV_HUGEPAGE)
TEST(Pages, AlignedToHugePagesWhereAdvised)
{
    EXPECT_EQ(pages_alignment(), 2 * MiB);
}
#else
TEST(Pages, NoAlignmentWithoutTheAdvice)
{
    EXPECT_EQ(pages_alignment(), 1u);
}
#endif

TEST(Pages, GrowthKeepsTheAlignmentAndTheBytes)
{
    const growth_case cases[] = {
        {"a little over 1 MiB, doubling", MiB + 66, 2, 6, false},
        {"a little over 1 MiB, doubling, nothing free after", MiB + 66, 2, 6, true},
        {"exactly 2 MiB, doubling, nothing free after", 2 * MiB, 2, 5, true},
        {"one byte over 2 MiB, tripling, nothing free after", 2 * MiB + 1, 3, 3, true},
        {"one page, growing sixteenfold, nothing free after", 4096, 16, 3, true},
    };
    [[maybe_unused]] size_t mappings_before = mappings();
    for (const growth_case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t bytes = c.first;
        char* p = pages_new(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p)) << "a new mapping";
        if (pages_alignment() > 1 && huge_pages_offered()) {
            EXPECT_NE(advised_huge(p), 0) << "a new mapping is advised to use huge pages";
        }
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        fill(p, 0, bytes);
        for (size_t step = 0; step < c.steps; ++step) {
            SCOPED_TRACE("growth " + std::to_string(step + 1) + " from " + std::to_string(bytes) + " bytes");
            void* blocker = c.blocked ? block_after(p, bytes) : nullptr;
            size_t keep = bytes - bytes / 3;
            size_t grown = bytes * c.factor;
            char* q = pages_grow(p, bytes, grown, keep);
            if (blocker)
                munmap(blocker, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
            ASSERT_NE(q, nullptr);
            EXPECT_TRUE(aligned(q)) << "the mapping after growth";
            ASSERT_EQ(first_difference(q, keep), keep) << "the bytes kept";
            fill(q, keep, grown);  // every byte asked for is there
            p = q;
            bytes = grown;
        }
        ASSERT_EQ(first_difference(p, bytes), bytes);
        if (pages_alignment() > 1 && huge_pages_offered()) {
            EXPECT_NE(advised_huge(p), 0) << "the grown mapping keeps the huge-page advice";
        }
        pages_free(p, bytes);
    }
    // A checked build keeps what it gives back reserved for a while.
#if !defined(KELVARIN_CHECKED)
    EXPECT_EQ(mappings(), mappings_before) << "mappings left behind by growth";
#endif
}

// The input storage's own growth, from the heap into a mapping and on,
// keeps its mapping aligned and the token it keeps; the new mapping that
// takes a set-aside storage's place is aligned too.
TEST(Pages, InputStorageGrowthStaysAligned)
{
    input_storage in;
    in.create();
    size_t keep = 0;
    fill(in.buf, 0, in.size);
    while (in.size < 40 * MiB) {
        keep = in.size - 1;
        size_t before = in.size;
        in.grow_past(before, keep);
        ASSERT_GT(in.size, before);
        if (in.bytes() >= MAPPED_FROM) {
            ASSERT_TRUE(in.mapped);
            EXPECT_TRUE(aligned(in.buf)) << in.size << " bytes of capacity";
        }
        ASSERT_EQ(first_difference(in.buf, keep), keep);
        fill(in.buf, keep, in.size);
    }
    in.set_data_end(in.size - 1);
    size_t old_bytes = 0;
    char* old = in.exchange_mapping(old_bytes);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(aligned(in.buf)) << "the mapping that takes the place of one set aside";
    EXPECT_EQ(old_bytes, in.bytes());
    pages_free(old, old_bytes);
    in.release();
}
