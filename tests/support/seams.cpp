/*
 * Checks a width before storing it for the kernels, and releases the scanner's storage before a
 * fresh scanner replaces it.
 */
#include "seams.h"

#include "src/simd.h"
#include "src/yy.h"

namespace kelvarin {

bool simd::use_width(int w)
{
    if (w < SCALAR || w > widest_width())
        return false;
    kernel_choice::chosen.store(w);
    kernel_choice::forget_all();
    return true;
}

void reset_default_scanner()
{
    the_scanner.release();
    the_scanner = scanner{yywrap};
}

}  // namespace kelvarin
