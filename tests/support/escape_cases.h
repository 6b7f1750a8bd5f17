// The documented escapes of free-text values, and the scratch buffer's
// capacity over a sequence of values. One table for strup (tests/unit) and
// the executable model's escaper (tests/model).
#ifndef KELVARIN_TEST_ESCAPE_CASES_H
#define KELVARIN_TEST_ESCAPE_CASES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace escape_cases {

struct escape_case {
    std::string in;   // the value, in dump form: a backslash is one backslash byte
    std::string out;  // its escaped form
};

const std::vector<escape_case>& escapes();

// One value escaped in turn, starting from the 10240-byte scratch buffer
// that the program creates, and the capacity the buffer has afterwards.
struct scratch_step {
    const char* what;
    std::string in;
    std::string out;
    size_t capacity;
};

const std::vector<scratch_step>& scratch_steps();

// A deterministic text of n bytes strung together from `pieces` (plain runs
// and escaping cases), chosen by a generator seeded with `seed`.
std::string mix_of(const std::vector<const char*>& pieces, size_t n, uint32_t seed);

}  // namespace escape_cases

#endif
