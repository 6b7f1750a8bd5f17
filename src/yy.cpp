// The conventional interface mapped to the program's own code.

#include "yy.h"

#include "node_writer.h"
#include "output.h"
#include "parser.h"

scanner the_scanner{yywrap};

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
    return parse_dump(the_scanner, write_node);
}

void yyerror(const char* str)
{
    report_syntax_error(the_scanner, str);
}

void yy_fatal_error(const char* msg)
{
    fatal_exit(msg);
}
