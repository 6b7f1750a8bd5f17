/*
 * Escapes text by looking up each byte in a table built at compile time, and puts out the
 * stretches between escaped bytes whole.
 */
#include "xml_text.h"

#include <cstdint>

#include "output.h"

namespace strict {

namespace {

struct Reference {
    const char* text;
    uint8_t len;  // 0: the byte stands for itself
};

struct ReferenceTable {
    Reference of[256];
};

constexpr ReferenceTable make_references()
{
    // Zeroing gives every byte not set below a len of 0, which the loop takes as unescaped.
    ReferenceTable t{};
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

constexpr ReferenceTable references = make_references();

}  // namespace

void put_xml_escaped(const char* p, size_t n)
{
    const char* end = p + n;
    const char* run = p;
    for (; p < end; ++p) {
        // Without the cast, UTF-8 bytes would index before the table where char is signed.
        const Reference& r = references.of[static_cast<unsigned char>(*p)];
        if (r.len == 0)
            continue;
        // The run may be empty: a''b puts out a, then nothing between the quotes, and b after the
        // loop.
        out_put(run, static_cast<size_t>(p - run));
        out_put(r.text, r.len);
        run = p + 1;
    }
    out_put(run, static_cast<size_t>(end - run));
}

}  // namespace strict
