// The conversion driver: the program's one run sequence, shared by main, the
// tests, the fuzz target and the micro-benchmarks.
#ifndef KELVARIN_CONVERSION_H
#define KELVARIN_CONVERSION_H

namespace kelvarin {

// One conversion of yyin (standard input unless set) to standard output:
// writes the head, runs yyparse once, writes the tail and flushes. Returns
// what yyparse returned; a syntax error has then been reported and the
// document is closed all the same. Fatal failures end the process with
// status 2 from inside.
int run_conversion();

// The whole program: any argument (argc > 1) gives the usage text and 1;
// otherwise one conversion and 0. The argument strings are never read.
int kelvarin_main(int argc);

}  // namespace kelvarin

#endif
