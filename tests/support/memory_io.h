// In-process runs fed from memory: the scanner's block reads take their bytes
// from a string in chosen sizes, and standard output goes to a string. Used
// by the tests and by the fuzz target, so it needs no test framework.
#ifndef KELVARIN_TEST_MEMORY_IO_H
#define KELVARIN_TEST_MEMORY_IO_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace memory_io {

// The most bytes the next block read may deliver; 0 means as many as asked.
using cut_source = std::function<size_t()>;

// Forgets an earlier run: scanner, output buffer, scratch buffer.
void reset_program_state();

// Resets, then makes the scanner read `data` (which must outlive the run)
// in reads cut by next_cut, and sends standard output to captured().
void start(const std::string& data, cut_source next_cut);

// Gives the scanner fread and standard output write(2) back.
void stop();

// Creates the scratch buffer as main does.
void make_scratch_buffer();

size_t consumed();                     // bytes handed to the scanner
size_t reads();                        // block reads made
const std::vector<size_t>& requests(); // bytes each block read asked for
const std::string& captured();         // standard output so far

}  // namespace memory_io

#endif
