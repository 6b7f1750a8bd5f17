// The part of a quoted string that a tag takes without a decision of the
// dump reader's: plain runs found a block at a time, with the references
// of markup characters, tab, line feed and carriage return put in between.
// One call takes a string as far as it can, so that the scan's constants
// are set up once a string.
#ifndef KELVARIN_STRICT_TAG_RUN_H
#define KELVARIN_STRICT_TAG_RUN_H

#include "dump_scan.h"
#include "sql_escape.h"
#include "tag_text.h"
#include "utf8.h"

namespace kelvarin::strict {

// Takes the string's bytes from p (the first byte of a character) into
// `tag`, escapes of ASCII bytes decoded, up to the first byte the reader
// must look at: the quote, a backslash before a byte of 0x80 or more or
// at the end, a control byte XML cannot hold, a character that is not
// well-formed (or cut by `end`) or that XML cannot hold, or `end`. Returns
// where it stopped.
template <class V>
KELVARIN_INLINE const char* tag_run_with(const char* p, const char* end, char quote, tag_text& tag)
{
    static_assert(V::size + 4 <= IN_PAD, "a block and the bytes after it may run past the data");
    const char* run = p;
    // The checks look only forward: a continuation byte where a character
    // should start has no lead before it. So the first byte is looked at
    // here, and the byte after each stop taken below.
    if (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
        goto done;
    // The stops of each block are found once and taken in order. p, the
    // first byte not yet taken, may lie up to three bytes into a block
    // after a character taken at a stop in the block before.
    for (const char* block = p; block < end; block += V::size) {
        uint32_t stops = tag_stops<V>(block) & ~simd::below(p > block ? static_cast<size_t>(p - block) : 0);
        if (end - block < static_cast<ptrdiff_t>(V::size))
            stops &= simd::below(static_cast<size_t>(end - block));  // bytes past the end are no stops
        while (stops) {
            p = block + __builtin_ctz(stops);
            unsigned char c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                // The scan also stops at a few characters that are fine:
                // those are taken here, the others left to the reader. A
                // character whose bytes are all there is whole, whatever
                // the next read brings.
                size_t avail = static_cast<size_t>(end - p);
                const auto* u = reinterpret_cast<const unsigned char*>(p);
                utf8_step_result step = utf8_step(u, avail < 4 ? avail : 4);
                if (!step.valid || xml_noncharacter(u, step.len))
                    goto done;
                p += step.len;
            } else if (c == static_cast<unsigned char>(quote)) {  // NOLINT(bugprone-branch-clone): the
                goto done;  // quote is tested before the escape and the references, a control byte after them
            } else if (c == '\\') {
                // An escape of an ASCII byte is decoded here; one of a byte
                // of a character, or cut by the end, is left to the reader.
                if (end - p < 2 || static_cast<unsigned char>(p[1]) >= 0x80)
                    goto done;
                tag.put_plain_padded(run, static_cast<size_t>(p - run));
                decoded_escape decoded = sql_escape(p[1]);
                if (decoded.len == 1)
                    tag.put_ascii(static_cast<unsigned char>(decoded.bytes[0]));
                else
                    tag.put_plain(decoded.bytes, decoded.len);
                run = p += 2;
            } else if (xml_reference(c).len) {
                // A markup character, tab, line feed or carriage return:
                // its reference, and on.
                tag.put_plain_padded_then_referenced(run, static_cast<size_t>(p - run), c);
                run = ++p;
            } else if (c >= 0x20) {
                ++p;  // marked for the continuation byte after it
            } else {
                goto done;  // a control byte XML cannot hold
            }
            if ((static_cast<unsigned char>(*p) & 0xC0) == 0x80)
                goto done;
            size_t taken = static_cast<size_t>(p - block);
            stops &= taken < V::size ? ~simd::below(taken) : 0;
        }
    }
    p = end;
done:
    tag.put_plain_padded(run, static_cast<size_t>(p - run));
    return p;
}

// tag_run_with as a kernel, dispatched (tag_run.cpp) ...
struct tag_run_kernel {
    template <class V>
    KELVARIN_INLINE static const char* run(const char* p, const char* end, char quote, tag_text& tag)
    {
        return tag_run_with<V>(p, end, quote, tag);
    }
};

// ... and at the kernel width in use (simd::width()), looked up once by the
// reader.
using tag_run_function = const char* (*)(const char* p, const char* end, char quote, tag_text& tag);
tag_run_function tag_run();

}  // namespace kelvarin::strict

extern template class kelvarin::simd::dispatch<kelvarin::strict::tag_run_kernel>;

#endif
