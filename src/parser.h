// Token codes shared by the scanner and the parser, and the parser's interface.
#ifndef KELVARIN_PARSER_H
#define KELVARIN_PARSER_H

// Codes returned by yylex(); 0 is the end of input.
enum yytokentype {
    STRING = 258,     // body of a single-quoted string, at least one byte
    DQSTRING = 259,   // body of a double-quoted string, at least one byte
    LPAREN = 260,
    RPAREN = 261,
    COMMA = 262,
    SEMICOLON = 263,
    NUMBER = 264,     // -?[0-9]+(\.[0-9]+(e-?[0-9][0-9])?)?
    STRAY = 265,      // one of : a c e p s
    INSERT = 266,     // the fixed 110-byte statement head
    NEWLINE = 267,
};

// The parser's lookahead: the token read but not yet taken, or YYEMPTY.
constexpr int YYEMPTY = -2;
extern int yychar;

// Reads the whole dump from the scanner and writes one node element per row.
// Returns 0 when the input was a complete dump, 1 when it stopped at a
// syntax error (after one message on standard error).
int yyparse();

// Writes "error: <str> <yytext>" and a line feed to standard error.
void yyerror(const char* str);

// End-of-input hook of the scanner: 1, no further input follows.
int yywrap();

#endif
