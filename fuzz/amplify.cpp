/*
 * Walks the input once with a single index, copying plain bytes and unrolling repeats, which all
 * draw on one shared budget.
 */
#include "amplify.h"

namespace amplify {

std::string expand(const uint8_t* data, size_t size, size_t max_repeated)
{
    std::string out;
    size_t budget = max_repeated;
    size_t i = 0;
    while (i < size) {
        bool repeat = i + 3 < size && data[i] == MARKER[0] && data[i + 1] == MARKER[1];
        if (!repeat) {
            out.push_back(static_cast<char>(data[i++]));
            continue;
        }
        size_t times = repeats(data[i + 2]);
        size_t length = data[i + 3];
        i += 4;
        if (length > size - i)
            length = size - i;
        if (length > 0) {
            // Dividing avoids an overflowing product and keeps chunks whole: budget 7 and length 3
            // turn 16 times into 2.
            if (times > budget / length)
                times = budget / length;
            budget -= times * length;
            out.reserve(out.size() + times * length);
            for (size_t k = 0; k < times; ++k)
                out.append(reinterpret_cast<const char*>(data + i), length);
        }
        // A chunk clipped to zero times is still skipped.
        i += length;
    }
    return out;
}

}  // namespace amplify
