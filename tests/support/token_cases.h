// The documented token streams: inputs with the tokens (code, text, value)
// and the final mode the token rules give them, whatever the read sizes.
// One table for the real scanner (tests/unit) and the executable model
// (tests/model), so that both are held to the same cases.
#ifndef KELVARIN_TEST_TOKEN_CASES_H
#define KELVARIN_TEST_TOKEN_CASES_H

#include <string>
#include <vector>

#include "harness.h"

namespace token_cases {

struct lex_case {
    std::string name;
    std::string input;
    std::vector<harness::token> tokens;  // up to and without the end token
    int final_mode;                      // yy_start after the end of input
};

const std::vector<lex_case>& streams();

}  // namespace token_cases

#endif
