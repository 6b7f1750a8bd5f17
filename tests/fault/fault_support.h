// Shared pieces of the fault tests: a clean slate for the converter's global
// state, an input stream that follows a script of reads and failures, a file
// that catches standard output (also from a death test's child).
#ifndef KELVARIN_FAULT_SUPPORT_H
#define KELVARIN_FAULT_SUPPORT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace fault {

// Forgets all converter state and restores every hook to its default.
void reset();

// One step of a scripted input: fail with `error` (when not 0), or deliver
// at most `max_bytes` bytes.
struct step {
    int error;
    size_t max_bytes;
};
inline step fail_with(int error) { return {error, 0}; }
inline step deliver(size_t n) { return {0, n}; }

// A stdio stream over `data` whose underlying reads follow `steps` and, once
// they are used up, deliver the rest of the data and then the end of file,
// or, when `then_fail` is not 0, fail with it from then on.
struct scripted_input {
    std::string data;
    std::vector<step> steps;
    int then_fail = 0;
    size_t pos = 0;
    size_t next_step = 0;
    size_t reads = 0;  // calls of the read function

    FILE* open();  // the stream; the object must outlive it
};

// A nameless temporary file that receives what the converter writes to
// standard output through out_write_hook. A death test's child shares it
// with the parent, which reads it after the child has ended.
class output_file {
public:
    output_file();
    ~output_file();
    void attach();             // route the converter's output here
    std::string contents() const;

private:
    FILE* file_;
};

// The document that a complete run over `input` writes, from the model.
std::string expected_document(const std::string& input);

// The document as a status-2 end leaves it when the scanner fails after
// `delivered` bytes: the head and the elements of the rows complete in it.
std::string expected_unclosed(const std::string& delivered);

// The statement head and a complete row line.
std::string head();
std::string row_line(int id, const std::string& text);

}  // namespace fault

#endif
