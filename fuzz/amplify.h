// Amplified fuzz inputs: a small input stands for a large one, so that the
// fuzzer reaches the storage growth, the mapping and the set-aside of the
// scanner's buffer (tokens of megabytes) from corpus files of a few hundred
// bytes.
//
// Format: the input's bytes are copied as they are, except a repeat:
//
//   0xFF 0xA5 count length chunk...
//
// stands for the `length` bytes of chunk repeated
//   ((count & 15) + 1) << (count >> 4)   times (1 to 524,288),
// so a random count byte gives a size spread evenly over the orders of
// magnitude. A chunk is taken as it is (a repeat inside it is not expanded);
// one cut short by the end of the input is the bytes that remain; a marker
// without both header bytes after it stays as it is. Repeats are clipped so
// that they add at most max_repeated bytes in all; consecutive repeats make
// longer runs.
//
// No input of the corpus before this format contains the marker, so every
// such input keeps its meaning.
#ifndef KELVARIN_FUZZ_AMPLIFY_H
#define KELVARIN_FUZZ_AMPLIFY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace amplify {

constexpr unsigned char MARKER[2] = {0xFF, 0xA5};

// Repetitions a count byte stands for.
constexpr size_t repeats(unsigned char count)
{
    return size_t{(count & 15u) + 1u} << (count >> 4);
}

// Large enough for doublings past the 1 MiB of the mapping and for two
// set-aside values in a row. An input this large takes about a second of
// the sanitized target when it is one long token, and several when it is
// many short ones (the model and the token check cost per token), so most
// inputs must stay far smaller.
constexpr size_t MAX_REPEATED = size_t{3} << 20;

// The input that `data` stands for.
std::string expand(const uint8_t* data, size_t size, size_t max_repeated = MAX_REPEATED);

}  // namespace amplify

#endif
