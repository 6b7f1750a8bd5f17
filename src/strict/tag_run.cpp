/*
 * Instantiates the tag run kernel and picks its version for the SIMD width in use.
 */
#include "tag_run.h"

#include "../kernel_dispatch.h"

template class kelvarin::simd::dispatch<kelvarin::strict::tag_run_kernel>;

namespace kelvarin::strict {

tag_run_function tag_run()
{
    return simd::dispatch<tag_run_kernel>::at(simd::width());
}

}  // namespace kelvarin::strict
