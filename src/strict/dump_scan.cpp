#include "dump_scan.h"

namespace strict {

namespace {

template <class V>
const char* tag_stop_at(const char* p, const char* end)
{
    return tag_stop_with<V>(p, end);
}

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 const char* tag_stop_avx2(const char* p, const char* end)
{
    return tag_stop_with<simd::vec32>(p, end);
}
#endif

constexpr simd::per_width<TagStopScan> tag_stop_scans = {{
    tag_stop_at<simd::vec8>,
    tag_stop_at<simd::baseline>,
#if defined(KELVARIN_SIMD_AVX2)
    tag_stop_avx2,
#else
    tag_stop_at<simd::baseline>,
#endif
}};

}  // namespace

TagStopScan tag_stop_scan()
{
    return tag_stop_scans();
}

}  // namespace strict
