// One tag value of a dump row as it is decoded: clean UTF-8 that XML can
// hold, cut to the limit. Characters arrive one at a time (or as runs of
// ASCII); what a reader could not take is replaced by U+FFFD, and once the
// value weighs more than the limit only its weight is counted, so a value
// of any length costs at most the limit in memory.
#ifndef KELVARIN_STRICT_TAG_TEXT_H
#define KELVARIN_STRICT_TAG_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "value_cutter.h"

namespace strict {

// U+FFFD REPLACEMENT CHARACTER, in UTF-8.
constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
constexpr unsigned REPLACEMENT_BYTES = 3;

class TagText {
public:
    explicit TagText(Limit limit) : limit_(limit) {}

    // Starts a new value.
    void clear();

    // n bytes of printable ASCII, or tab, line feed, carriage return.
    void put_ascii(const char* p, size_t n)
    {
        weight_in_ += n;
        if (!cut_ && weight_ + n <= limit_.max) {
            text_.append(p, n);
            weight_ += n;
            return;
        }
        put_ascii_slow(p);
    }

    // One well-formed UTF-8 character of len (2 to 4) bytes that XML can hold.
    void put_char(const char* p, unsigned len);

    // U+FFFD in place of what a reader cannot take.
    void put_replacement()
    {
        ++replaced_;
        put_char(REPLACEMENT, REPLACEMENT_BYTES);
    }

    const std::string& text() const { return text_; }
    bool empty() const { return weight_in_ == 0; }
    bool cut() const { return cut_; }
    uint64_t replaced() const { return replaced_; }
    size_t weight_in() const { return weight_in_; }    // the whole value
    size_t weight_out() const { return weight_; }      // what is kept, mark included

private:
    void put_ascii_slow(const char* p);
    // The value outweighs the limit: keeps the longest prefix of whole
    // characters that leaves room for the mark, then the mark.
    void cut_here();

    Limit limit_;
    std::string text_;
    size_t weight_ = 0;
    size_t weight_in_ = 0;
    uint64_t replaced_ = 0;
    bool cut_ = false;
};

}  // namespace strict

#endif
