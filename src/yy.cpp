// The conventional interface mapped to the program's own code.

#include "yy.h"

#include "output.h"
#include "parser.h"

using kelvarin::the_scanner;

// Lexing, restarting, parsing and syntax-error reports all work on this one scanner and so share
// its state; it is given yywrap at construction as its end-of-input hook.
kelvarin::scanner kelvarin::the_scanner{yywrap};

int yylex()
{
    return the_scanner.lex();
}

void yyrestart(FILE* input_file)
{
    the_scanner.restart(input_file);
}

int yywrap()
{
    return 1;
}

int yyparse()
{
    return kelvarin::parse_dump(the_scanner);
}

void yyerror(const char* str)
{
    kelvarin::report_syntax_error(the_scanner, str);
}

void yy_fatal_error(const char* msg)
{
    kelvarin::fatal_exit(msg);
}
