#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "output.h"

namespace kelvarin::strict {

void fail(int status, const char* format, ...)
{
    out_abandon();  // may itself end the run, as a failed write
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(status);
}

}  // namespace kelvarin::strict
