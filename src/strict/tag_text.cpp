#include "tag_text.h"

#include <initializer_list>

#include "utf8.h"

namespace kelvarin::strict {

namespace {

constexpr xml_reference_table make_references()
{
    xml_reference_table t{};
    t.of[static_cast<unsigned char>('&')] = {"&amp;", 5};
    t.of[static_cast<unsigned char>('<')] = {"&lt;", 4};
    t.of[static_cast<unsigned char>('>')] = {"&gt;", 4};
    t.of[static_cast<unsigned char>('\'')] = {"&apos;", 6};
    t.of[static_cast<unsigned char>('"')] = {"&quot;", 6};
    t.of[static_cast<unsigned char>('\n')] = {"&#10;", 5};
    t.of[static_cast<unsigned char>('\r')] = {"&#13;", 5};
    t.of[static_cast<unsigned char>('\t')] = {"&#9;", 4};
    return t;
}

// The weight of a character of len bytes: its bytes, or the UTF-16 code
// units a character count takes (two for a 4-byte character).
size_t weight_of(unsigned len, measure_kind m)
{
    if (m == measure_kind::bytes)
        return len;
    return len == 4 ? 2 : 1;
}

}  // namespace

const xml_reference_table xml_references = make_references();

void tag_text::grow(size_t n)
{
    size_t cap = cap_ ? cap_ : 256;
    while (cap - len_ < n)
        cap *= 2;
    std::unique_ptr<char[]> bigger(new char[cap + simd::PAD]());
    if (len_)
        std::memcpy(bigger.get(), buf_.get(), len_);
    buf_ = std::move(bigger);
    cap_ = cap;
}

void tag_text::put_plain_slow(const char* p, size_t n)
{
    // Character by character: each weighs by the measure, and the cut
    // falls between two of them.
    const char* end = p + n;
    while (p < end) {
        unsigned len = static_cast<unsigned char>(*p) < 0x80
                           ? 1
                           : utf8_step(reinterpret_cast<const unsigned char*>(p), static_cast<size_t>(end - p)).len;
        put_unit(p, len, weight_of(len, limit_.measure));
        p += len;
    }
}

void tag_text::put_unit(const char* p, size_t n, size_t weight)
{
    weight_in_ += weight;
    if (cut_)
        return;
    if (weight_ + weight <= limit_.max) {
        append(p, n);
        weight_ += weight;
        return;
    }
    cut_here();
}

void tag_text::cut_here()
{
    cut_ = true;
    plain_max_ = 0;
    size_t keep = limit_.max - mark_weight(limit_.measure);
    const char* b = buf_.get();
    while (weight_ > keep) {
        // The last unit: a reference (every '&' in the text starts one,
        // since the value's own are written as references too), or a UTF-8
        // character.
        size_t start = len_ - 1;
        size_t weight = 0;
        if (b[start] == ';') {
            for (char c : {'&', '<', '>', '\'', '"', '\n', '\r', '\t'}) {
                const xml_reference_entry& r = xml_references.of[static_cast<unsigned char>(c)];
                if (len_ >= r.len && std::memcmp(b + len_ - r.len, r.text, r.len) == 0) {
                    start = len_ - r.len;
                    weight = 1;
                    break;
                }
            }
        }
        if (weight == 0) {
            while ((static_cast<unsigned char>(b[start]) & 0xC0) == 0x80)
                --start;
            weight = weight_of(static_cast<unsigned>(len_ - start), limit_.measure);
        }
        weight_ -= weight;
        len_ = start;
    }
    append(CUT_MARK, CUT_MARK_BYTES);
    weight_ += mark_weight(limit_.measure);
}

}  // namespace kelvarin::strict
