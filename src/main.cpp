// kelvarin: reads a map-bug table dump on standard input and writes an
// OSM XML 0.6 document on standard output, one node per row.

#include "frame.h"
#include "memory.h"
#include "output.h"
#include "parser.h"
#include "strup.h"

int main(int argc, char** /*argv*/)
{
    out_init();
    if (argc > 1) {
        usage();
        out_flush();
        return 1;
    }
    glob_busize = GLOB_BU_INITIAL;
    glob_bu = static_cast<char*>(kv_malloc(GLOB_BU_INITIAL));
    write_head();
    if (out_is_terminal)
        out_flush();
    yyparse();  // a syntax error was reported; the document is closed all the same
    write_tail();
    out_flush();
    return 0;
}
