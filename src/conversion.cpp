#include "conversion.h"

#include "frame.h"
#include "allocation.h"
#include "output.h"
#include "yy.h"

int run_conversion()
{
    glob_busize = GLOB_BU_INITIAL;
    glob_bu = static_cast<char*>(kv_malloc(GLOB_BU_INITIAL));
    write_head();
    if (out_is_terminal)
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
