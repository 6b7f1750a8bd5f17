#include "seams.h"

#include "src/kernel_dispatch.h"
#include "src/simd.h"
#include "src/yy.h"

namespace kelvarin {

bool simd::use_width(int w)
{
    if (!width_available(w))
        return false;
    width = w;
    in_use = kernels_at(w);
    return true;
}

void reset_default_scanner()
{
    the_scanner.release();
    the_scanner = scanner{yywrap};
}

}  // namespace kelvarin
