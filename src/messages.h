// Every text kelvarin writes to standard error, in one place: the manual
// page documents each of them in its DIAGNOSTICS (tests/docs reads this
// table). The fatal ones go through fatal_exit (output.h), which adds the
// line feed and ends the process with status 2; the syntax error report
// is a format of its own.
#ifndef KELVARIN_MESSAGES_H
#define KELVARIN_MESSAGES_H

namespace kelvarin::msg {

// Fatal: the input, the input storage, memory, the output.
constexpr char READ_FAILED[] = "input in flex scanner failed";
constexpr char STORAGE_OVERFLOW[] = "fatal error - scanner input buffer overflow";
constexpr char NO_INPUT_STORAGE[] = "out of dynamic memory in yy_create_buffer()";
constexpr char OUT_OF_MEMORY[] = "error: out of memory";
constexpr char CANNOT_WRITE[] = "error: cannot write standard output: %s";  // strerror's text

// A syntax error: SYNTAX_REPORT with SYNTAX_ERROR (or yyerror's argument)
// and the offending token's text.
constexpr char SYNTAX_REPORT[] = "error: %s %s\n";
constexpr char SYNTAX_ERROR[] = "syntax error";

}  // namespace kelvarin::msg

#endif
