#include "tag_text.h"

namespace strict {

namespace {

// The weight of a character of len bytes: its bytes, or the UTF-16 code
// units a character count takes (two for a 4-byte character).
unsigned weight_of(unsigned len, Measure m)
{
    if (m == Measure::bytes)
        return len;
    return len == 4 ? 2u : 1u;
}

}  // namespace

void TagText::clear()
{
    text_.clear();
    weight_ = weight_in_ = 0;
    replaced_ = 0;
    cut_ = false;
}

void TagText::put_ascii_slow(const char* p)
{
    if (cut_)
        return;
    size_t fits = limit_.max - weight_;  // the loop below stops before it would wrap
    text_.append(p, fits);
    weight_ += fits;
    cut_here();
}

void TagText::put_char(const char* p, unsigned len)
{
    unsigned w = weight_of(len, limit_.measure);
    weight_in_ += w;
    if (cut_)
        return;
    if (weight_ + w <= limit_.max) {
        text_.append(p, len);
        weight_ += w;
        return;
    }
    cut_here();
}

void TagText::cut_here()
{
    cut_ = true;
    size_t keep = limit_.max - mark_weight(limit_.measure);
    while (weight_ > keep) {
        // The text is well-formed UTF-8: its last character starts at the
        // last byte that is not a continuation byte.
        size_t start = text_.size() - 1;
        while ((static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80)
            --start;
        weight_ -= weight_of(static_cast<unsigned>(text_.size() - start), limit_.measure);
        text_.resize(start);
    }
    text_.append(CUT_MARK, CUT_MARK_BYTES);
    weight_ += mark_weight(limit_.measure);
}

}  // namespace strict
