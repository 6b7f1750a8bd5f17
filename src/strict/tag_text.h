// One tag value of a dump row as it is decoded, held as the output needs
// it: clean UTF-8 that XML can hold, escaped for an attribute value between
// single quotes, cut to the limit. The limit weighs the decoded characters,
// never their escaped form. Characters arrive one at a time or as runs;
// what a reader could not take is replaced by U+FFFD; once the value
// weighs more than the limit only its weight is counted, so a value of any
// length costs at most its cut form in memory.
#ifndef KELVARIN_STRICT_TAG_TEXT_H
#define KELVARIN_STRICT_TAG_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "../simd.h"
#include "value_cutter.h"

namespace kelvarin::strict {

// U+FFFD REPLACEMENT CHARACTER, in UTF-8.
constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";
constexpr unsigned REPLACEMENT_BYTES = 3;

// The bytes that an attribute value between single quotes cannot hold as
// they are: the markup characters, and line feed, carriage return and tab,
// which attribute-value normalisation would turn into spaces.
struct xml_reference_entry {
    char text[8];  // the reference, and room to copy it as eight bytes
    uint8_t len;   // 0: the byte stands for itself
};
struct xml_reference_table {
    xml_reference_entry of[256];
};
extern const xml_reference_table xml_references;
inline const xml_reference_entry& xml_reference(unsigned char c)
{
    return xml_references.of[c];
}

// Copies n bytes from p to o a line of 64 bytes at a time; p and o need
// 64 readable and writable bytes past the last line. The first line goes
// unconditionally: most runs and values are shorter, and for them no
// branch depends on the length.
constexpr size_t COPY_LINE = 64;
inline char* copy_lines(char* o, const char* p, size_t n)
{
    static_assert(COPY_LINE <= simd::PAD, "a line may run past the data");
    std::memcpy(o, p, COPY_LINE);
    for (size_t i = COPY_LINE; i < n; i += COPY_LINE)
        std::memcpy(o + i, p + i, COPY_LINE);
    return o + n;
}

class tag_text {
public:
    // The text is never without storage: a run of plain bytes is copied in
    // whole lines, even an empty one.
    explicit tag_text(value_limit limit) : limit_(limit)
    {
        grow(1);
        clear();
    }

    // Keeps the first HEAD_BYTES decoded bytes too, whether or not the value
    // is cut: what a timestamp is read from.
    static constexpr size_t HEAD_BYTES = 32;
    void keep_head()
    {
        head_kept_ = true;
        plain_max_ = 0;
    }

    // Starts a new value.
    void clear()
    {
        head_len_ = 0;
        len_ = 0;
        weight_ = weight_in_ = 0;
        replaced_ = 0;
        cut_ = false;
        plain_max_ = limit_.measure == measure_kind::bytes && !head_kept_ ? limit_.max : 0;
    }

    // Bytes that stand for themselves: ASCII that needs no reference, and
    // whole, well-formed characters that XML holds.
    void put_plain(const char* p, size_t n)
    {
        if (head_kept_)
            put_head(p, n);
        if (limit_.measure == measure_kind::bytes && !cut_ && weight_ + n <= limit_.max) {
            weight_in_ += n;
            weight_ += n;
            append(p, n);
            return;
        }
        put_plain_slow(p, n);
    }

    // put_plain of bytes of the input, which is padded: copied in whole
    // blocks.
    void put_plain_padded(const char* p, size_t n)
    {
        if (weight_ + n > plain_max_)
            return put_plain(p, n);
        weight_in_ += n;
        weight_ += n;
        if (n > cap_ - len_)
            grow(n);
        copy_lines(buf_.get() + len_, p, n);
        len_ += n;
    }

    // put_plain_padded of n bytes, then put_referenced of c: the way most
    // runs of a text end, taken in one step.
    void put_plain_padded_then_referenced(const char* p, size_t n, unsigned char c)
    {
        if (weight_ + n + 1 > plain_max_) {
            put_plain_padded(p, n);
            return put_referenced(c);
        }
        const xml_reference_entry& r = xml_reference(c);
        weight_in_ += n + 1;
        weight_ += n + 1;
        if (n + sizeof r.text > cap_ - len_)
            grow(n + sizeof r.text);
        char* o = copy_lines(buf_.get() + len_, p, n);
        std::memcpy(o, r.text, sizeof r.text);
        len_ += n + r.len;
    }

    // One byte that needs a reference (see xml_reference).
    void put_referenced(unsigned char c)
    {
        const xml_reference_entry& r = xml_reference(c);
        if (head_kept_)
            put_head(reinterpret_cast<const char*>(&c), 1);
        if (!cut_ && weight_ < limit_.max) {
            weight_in_ += 1;
            weight_ += 1;
            if (sizeof r.text > cap_ - len_)
                grow(sizeof r.text);
            std::memcpy(buf_.get() + len_, r.text, sizeof r.text);
            len_ += r.len;
            return;
        }
        put_unit(r.text, r.len, 1);
    }

    // One decoded ASCII byte: as it is, as a reference, or replaced when
    // XML cannot hold it.
    void put_ascii(unsigned char c)
    {
        if (xml_reference(c).len) {
            put_referenced(c);
        } else if (c >= 0x20) {
            char byte = static_cast<char>(c);
            put_plain(&byte, 1);
        } else {
            put_replacement();
        }
    }

    // U+FFFD in place of what a reader cannot take.
    void put_replacement()
    {
        ++replaced_;
        if (head_kept_)
            put_head(REPLACEMENT, REPLACEMENT_BYTES);
        put_unit(REPLACEMENT, REPLACEMENT_BYTES, limit_.measure == measure_kind::bytes ? REPLACEMENT_BYTES : 1);
    }

    // The first decoded bytes (with keep_head), and whether that is all.
    const char* head() const { return head_; }
    size_t head_size() const { return head_len_ < HEAD_BYTES ? head_len_ : HEAD_BYTES; }
    bool head_is_all() const { return head_len_ <= HEAD_BYTES; }

    // The escaped text, with simd::PAD readable bytes after it.
    const char* data() const { return buf_.get(); }
    size_t size() const { return len_; }
    bool empty() const { return weight_in_ == 0; }
    bool cut() const { return cut_; }
    uint64_t replaced() const { return replaced_; }
    size_t weight_in() const { return weight_in_; }  // the whole value
    size_t weight_out() const { return weight_; }    // what is kept, mark included

private:
    void append(const char* p, size_t n)
    {
        if (n == 0)
            return;
        if (n > cap_ - len_)
            grow(n);
        std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
    }
    void put_head(const char* p, size_t n)
    {
        if (head_len_ < HEAD_BYTES)
            std::memcpy(head_ + head_len_, p, n < HEAD_BYTES - head_len_ ? n : HEAD_BYTES - head_len_);
        head_len_ += n;  // past HEAD_BYTES: only that there is more
    }
    void grow(size_t n);
    void put_plain_slow(const char* p, size_t n);
    // One unit: the escaped bytes of one decoded character, and its weight.
    void put_unit(const char* p, size_t n, size_t weight);
    // The value outweighs the limit: keeps the longest prefix of whole
    // characters that leaves room for the mark, then the mark.
    void cut_here();

    value_limit limit_;
    // The most a value may weigh for runs of plain bytes to be taken
    // whole, without a look at their characters: the limit when it counts
    // bytes, no head is kept and the value is not cut, else 0.
    size_t plain_max_ = 0;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
    size_t cap_ = 0;  // bytes the text may take; simd::PAD more are there
    size_t weight_ = 0;
    size_t weight_in_ = 0;
    uint64_t replaced_ = 0;
    bool cut_ = false;
    bool head_kept_ = false;
    char head_[HEAD_BYTES];
    size_t head_len_ = 0;
};

}  // namespace kelvarin::strict

#endif
