#include "tag_run.h"

namespace kelvarin::strict {

namespace {

template <class V>
const char* tag_run_at(const char* p, const char* end, char quote, tag_text& tag)
{
    return tag_run_with<V>(p, end, quote, tag);
}

#if defined(KELVARIN_SIMD_AVX2)
KELVARIN_AVX2 const char* tag_run_avx2(const char* p, const char* end, char quote, tag_text& tag)
{
    return tag_run_with<simd::vec32>(p, end, quote, tag);
}
#endif

constexpr simd::per_width<tag_run_function> tag_runs = {{
    tag_run_at<simd::vec8>,
    tag_run_at<simd::baseline>,
#if defined(KELVARIN_SIMD_AVX2)
    tag_run_avx2,
#else
    tag_run_at<simd::baseline>,
#endif
}};

}  // namespace

tag_run_function tag_run()
{
    return tag_runs();
}

}  // namespace kelvarin::strict
