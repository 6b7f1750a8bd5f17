/*
 * Puts one parse between head and tail, and flushes standard output before each return.
 */
#include "conversion.h"

#include "frame.h"
#include "output.h"
#include "yy.h"

namespace kelvarin {

int run_conversion()
{
    write_head();
    // On a terminal, the head goes out before the parse waits for input.
    if (standard_output.is_terminal)
        out_flush();
    int result = yyparse();
    write_tail();
    out_flush();
    return result;
}

int kelvarin_main(int argc)
{
    out_init();
    if (argc > 1) {
        usage();
        out_flush();
        return 1;
    }
    run_conversion();
    return 0;
}

}  // namespace kelvarin
