#include "line_count.h"

#include "../kernel_dispatch.h"
#include "../simd.h"

namespace kelvarin {

namespace strict {
namespace {

// Every byte of the input passes here once, a block at a time: each line
// feed adds one to its lane's byte counter, and the counters are summed
// before any can overflow (no popcount instruction needed). Only whole
// blocks before `end` are loaded, and the rest one byte at a time: the
// bytes after `end` are not the caller's to give.
struct line_feeds {
    template <class V>
    KELVARIN_INLINE static uint64_t run(const char* p, const char* end)
    {
        static_assert(simd::is_block<V>, "a block type");
        const V lf = V::splat('\n');
        uint64_t n = 0;
        while (static_cast<size_t>(end - p) >= V::size) {
            V lanes = V::splat(0);
            for (int i = 0; i < 255 && static_cast<size_t>(end - p) >= V::size; ++i, p += V::size)
                lanes = lanes.minus(V::load(p).same(lf));
            n += lanes.byte_sum();
        }
        for (; p < end; ++p)
            n += *p == '\n';
        return n;
    }
};

}  // namespace
}  // namespace strict

template class simd::dispatch<strict::line_feeds>;

uint64_t strict::count_line_feeds(const char* p, const char* end)
{
    return simd::dispatch<line_feeds>::run(p, end);
}

}  // namespace kelvarin
