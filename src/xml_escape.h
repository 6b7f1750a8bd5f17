// The escaping of free text: its rules, the tables and the entity-name
// hash that apply them without a chain of tests, and the kernel that finds
// the bytes the rules start at, a window of blocks at a time (the block
// types are simd.h's; nothing here knows vector instructions).
#ifndef KELVARIN_XML_ESCAPE_H
#define KELVARIN_XML_ESCAPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "simd.h"

namespace kelvarin::simd {

// The escaping rules, first that fits at each byte:
//   1. '<'                      -> " ## ", and the five bytes after it go too
//   2. backslash before '\''    -> "&apos;" (both bytes)
//   3. '&' or backslash before "amp;", "apos;", "lt;", "gt;", "quot;" (whole,
//      within the value)        -> the byte itself
//   4. any other '&' or backslash -> "&amp;"
//   5. any other byte           -> itself
// Only '<', backslash and '&' start a rule; the kernel finds them with block
// compares and turns each into a replacement without a chain of tests: the
// byte and the bytes after it give a class of a few bits, and the class
// indexes a table of replacements, their lengths and the bytes they consume.
// Events fall at random, so each test of an if-chain is misjudged often.

// Input bytes that a '<' takes with it: itself and the five after it.
constexpr size_t TAG_RUN = 6;

// Output bytes per input byte at most: "&amp;" for one byte ("&apos;" is six
// for two, " ## " four for up to six).
constexpr size_t ESCAPE_GROWTH = 5;

// Bytes one turn of the escaper copies and looks at.
constexpr size_t ESCAPE_WINDOW = WINDOW;

// The most plain bytes a turn of escape_body passes: five fewer than
// escape_from's, so that the five bytes after the event a turn stops at
// lie in the window it looked at.
constexpr size_t BODY_RUN_MAX = ESCAPE_WINDOW - TAG_RUN;

// What the event byte turns into: the replacement, stored as eight bytes
// whatever its length, with the length in the last of them. What follows
// the replacement is always written over (by the window after it), so the
// whole word is stored at once, and one table entry is one word.
struct alignas(8) escape_step {
    char out[7];  // the replacement (up to six bytes)
    uint8_t len;  // bytes of `out` that count
};
static_assert(sizeof(escape_step) == 8, "one step is one word");

// An event's class: its kind, and two bits about the bytes after it.
enum : unsigned {
    ESC_NONE = 0,  // kinds: no event, '<', backslash, '&'
    ESC_LT = 1,
    ESC_BACKSLASH = 2,
    ESC_AMP = 3,
    ESC_KIND = 3,
    ESC_QUOTE = 4,  // the next byte is a single quote
    ESC_NAME = 8,   // the bytes after it are an entity name and ';'
    ESC_CLASSES = 16,
    ESC_END = 16,  // in a string's body: a byte the body may end at (see escape_body)
};

// The rule of each class: the replacement and the input bytes it consumes
// (a '<' run is cut at the value's end by the kernel).
struct escape_rule {
    escape_step step;
    uint8_t skip;
};

constexpr escape_rule escape_rule_of(unsigned k)
{
    unsigned kind = k & ESC_KIND;
    if (kind == ESC_NONE)
        return {{{0}, 0}, 0};
    if (kind == ESC_LT)
        return {{{' ', '#', '#', ' '}, 4}, TAG_RUN};
    if (kind == ESC_BACKSLASH && (k & ESC_QUOTE))
        return {{{'&', 'a', 'p', 'o', 's', ';'}, 6}, 2};
    if (k & ESC_NAME)
        return {{{kind == ESC_BACKSLASH ? '\\' : '&'}, 1}, 1};
    return {{{'&', 'a', 'm', 'p', ';'}, 5}, 1};
}

// An entity name with its semicolon as a number, first byte lowest.
constexpr uint64_t le_word(const char* s)
{
    uint64_t w = 0;
    for (size_t k = 0; s[k]; ++k)
        w |= static_cast<uint64_t>(static_cast<unsigned char>(s[k])) << (8 * k);
    return w;
}

// The entity names are told apart by their first two bytes ("am", "ap",
// "lt", "gt", "qu"); a multiplication sends those to different slots of a
// table of eight, and the slot holds the one name that can match there.
// Any other text lands in some slot and fails its full comparison. A
// slot is two words, in two tables indexed alike: the name and ';', first
// byte lowest, and the mask of its bytes (none, and an impossible word, in
// empty slots).

constexpr uint32_t ENTITY_HASH = 0xa3;

// The table has 2^ENTITY_SLOT_BITS slots; a slot number is the top bits of
// a 32-bit product.
constexpr unsigned ENTITY_SLOT_BITS = 3;
constexpr unsigned ENTITY_SLOTS = 1u << ENTITY_SLOT_BITS;

// The hash reads the name's first two bytes, the low ENTITY_KEY_BITS bits
// of w: the multiplier's low bits are zero, so no higher bit of w reaches
// the top of the 32-bit product. (One multiplication; the same as shifting
// the key to the top of the word first and multiplying by ENTITY_HASH.)
constexpr unsigned ENTITY_KEY_BITS = 16;
constexpr uint32_t ENTITY_MULTIPLIER = ENTITY_HASH << (32 - ENTITY_KEY_BITS);

constexpr unsigned entity_slot_of(uint64_t w)
{
    return static_cast<uint32_t>(static_cast<uint32_t>(w) * ENTITY_MULTIPLIER) >> (32 - ENTITY_SLOT_BITS);
}

struct escape_tables {
    escape_step step[ESC_CLASSES];
    // The bytes consumed, without the entity-name bit: what the next turn
    // waits for does not wait for the name test.
    uint64_t skip[ESC_NAME];
    uint64_t name_word[ENTITY_SLOTS];
    uint64_t name_mask[ENTITY_SLOTS];
    uint8_t kind[256];       // the kind of each byte value
    uint8_t body_kind[256];  // the same, and ESC_END for a single quote and a 0 byte
    uint8_t quoted[256];     // ESC_QUOTE for the byte after the event when it is a quote
    // What stops escape_body at a byte of each class (without the name
    // bit), as bits of the stop mask from the byte on: bit 0 (the byte's
    // own, set for every event) for a byte the body may end at; bits 1 to 5
    // for a '<', whose run takes the five bytes after it, which must hold no
    // event.
    uint64_t stop_at[2 * ESC_END];
    // escape_body's bound on the plain bytes a turn passes (BODY_RUN_MAX
    // past the event byte), as a bit of the window's mask once it is moved
    // on by the bytes the event consumed, the index.
    uint64_t run_cap[TAG_RUN + 1];
};

constexpr escape_tables make_escape_tables()
{
    escape_tables t{};
    for (unsigned k = 0; k < ESC_CLASSES; ++k)
        t.step[k] = escape_rule_of(k).step;
    for (unsigned k = 0; k < ESC_NAME; ++k)
        t.skip[k] = escape_rule_of(k).skip;
    t.kind[static_cast<unsigned char>('<')] = ESC_LT;
    t.kind[static_cast<unsigned char>('\\')] = ESC_BACKSLASH;
    t.kind[static_cast<unsigned char>('&')] = ESC_AMP;
    t.quoted[static_cast<unsigned char>('\'')] = ESC_QUOTE;
    for (unsigned k = 0; k < 256; ++k)
        t.body_kind[k] = t.kind[k];
    t.body_kind[static_cast<unsigned char>('\'')] = ESC_END;
    t.body_kind[0] = ESC_END;
    for (unsigned k = 0; k < 2 * ESC_END; ++k) {
        if (k & ESC_END)
            t.stop_at[k] = 1;
        else if ((k & ESC_KIND) == ESC_LT)
            t.stop_at[k] = ((uint64_t{1} << TAG_RUN) - 1) & ~uint64_t{1};  // bits 1 to TAG_RUN - 1
    }
    for (unsigned k = 0; k <= TAG_RUN; ++k)
        t.run_cap[k] = (uint64_t{1} << BODY_RUN_MAX) >> k;
    for (unsigned k = 0; k < ENTITY_SLOTS; ++k)
        t.name_word[k] = 1;  // (w & 0) is never 1
    const char* const names[] = {"amp;", "apos;", "lt;", "gt;", "quot;"};
    for (const char* name : names) {
        size_t len = 0;
        while (name[len])
            ++len;
        unsigned slot = entity_slot_of(le_word(name));
        if (t.name_mask[slot] != 0)
            throw "two entity names share a slot";  // not a constant: fails the build
        t.name_word[slot] = le_word(name);
        t.name_mask[slot] = (uint64_t{1} << (8 * len)) - 1;
    }
    return t;
}

inline constexpr escape_tables escape_data = make_escape_tables();

// Eight bytes as a number, the first byte lowest, on any byte order.
inline uint64_t load_le64(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

struct escape_result {
    char* o;   // end of the output written
    size_t i;  // input position reached
};

// 1 when `w` (the bytes after an event, first lowest, those past the
// value's end zeroed) begins with one of the five entity names and its
// semicolon. Every name byte is non-zero, so a name cut by the value's end
// never fits.
KELVARIN_INLINE uint64_t entity_name(const escape_tables& d, uint64_t w)
{
    unsigned slot = entity_slot_of(w);
    return static_cast<uint64_t>((w & d.name_mask[slot]) == d.name_word[slot]);
}

// ---- the kernel ------------------------------------------------------------

// Copies the window at p to o and returns the mask of its events: bit k
// when byte k is '<', a backslash or '&', and with BodyEnds also a single
// quote or a 0 byte (for escape_body). The compares are merged before the
// mask is taken; which event it is, the byte itself tells.
template <class V, bool BodyEnds = false>
KELVARIN_INLINE uint64_t copy_window(char* o, const char* p)
{
    V events[ESCAPE_WINDOW / V::size];
    for (size_t k = 0; k < ESCAPE_WINDOW / V::size; ++k) {
        V v = V::load(p + k * V::size);
        v.store(o + k * V::size);
        if constexpr (BodyEnds)
            events[k] = v.body_lanes();
        else
            events[k] = v.escape_lanes();
    }
    return window_bits(events);
}

// Copies the window at p to o and returns how far its plain bytes go: to
// its first event, or 63 bytes when it has none. The run may go past the
// end of what is escaped; the escaper takes back what it copied there.
template <class V>
KELVARIN_INLINE size_t plain_run(char* o, const char* p)
{
    return static_cast<size_t>(__builtin_ctzll(copy_window<V>(o, p) | uint64_t{1} << (ESCAPE_WINDOW - 1)));
}

// The escaper: escapes in[i..stop) to o, applying the rule of every event before stop,
// looking at bytes up to in[n) (n >= stop) for rules 1 to 3. Returns the end
// of the output and the position reached: stop, or up to five beyond it
// (never beyond n) when a '<' before stop took the bytes after it.
// Reads up to ESCAPE_WINDOW - 1 bytes past in + stop (a window, or the
// eight bytes from an event on); o needs ESCAPE_GROWTH * (stop - i) bytes
// for what it keeps and ESCAPE_WINDOW writable bytes beyond. Both are
// within PAD.
//
// Each turn of the loop starts at an event, or at a byte 63 past the start
// of the last window, with the plain bytes before it already written. It
// applies the byte's replacement (an empty one for a plain byte), then
// copies the window after what the byte consumed and moves on over the
// plain bytes at its start: so the value's last plain run takes no turn of
// its own, and the bytes a '<' takes are skipped without a byte loop. The
// only branch is the loop's own. The class comes from the eight bytes at
// i (the byte, whether a quote follows, whether an entity name does) and
// indexes the table; i < stop, so the byte is the value's.
//
// Values can be long: the program calls it through the dispatch, or
// compiled into code that is itself compiled per width (the node writer),
// where it takes whole values.
template <class V, bool WHOLE>
KELVARIN_INLINE escape_result escape_from(padded_out out, padded input, size_t i, size_t stop, size_t n)
{
    static_assert(is_block<V>, "a block type");
    char* o = out.p;
    const char* in = input.p;
    const escape_tables& d = escape_data;
    if (i >= stop)
        return {o, i};
    size_t from = i;  // where the latest plain run started
    size_t t = plain_run<V>(o, in + i);
    i += t;
    o += t;
    while (i < stop) {
        uint64_t x = load_le64(in + i);
        size_t after = n - i - 1;  // the value's bytes after the event
        // Only the value's bytes count: those past its end are zeroed, and
        // no quote or name byte is zero. Bytes 6 and 7 are never looked at,
        // so at most seven are kept and the shift stays below 64.
        size_t keep = after < 6 ? after + 1 : 7;
        x &= (uint64_t{1} << (8 * keep)) - 1;
        uint64_t k = d.kind[x & 0xFF] | d.quoted[x >> 8 & 0xFF];
        const escape_step& s = d.step[k + ESC_NAME * entity_name(d, x >> 8)];
        std::memcpy(o, &s, 8);
        o += s.len;
        // Bytes consumed: none, one, two for a backslash-quote pair, a whole
        // '<' run, never past the value's end.
        size_t skip = d.skip[k];
        size_t reach = after + 1;
        i += skip < reach ? skip : reach;
        from = i;
        // Past stop (a '<' run) the window is read from stop, so that reads
        // stay within ESCAPE_WINDOW of it; what it copies is then not kept.
        // A whole value's stop is its end, which no run passes.
        t = plain_run<V>(o, in + (WHOLE || i < stop ? i : stop));
        i += t;
        o += t;
    }
    // The last plain run goes on to its window's first event, or 63 bytes,
    // wherever stop lies: what it copied from stop (or from the end of a
    // '<' run past stop) on is not kept.
    size_t reached = from > stop ? from : stop;
    return {o - (i - reached), reached};
}

struct escape {
    template <class V>
    KELVARIN_INLINE static escape_result run(padded_out out, padded input, size_t i, size_t stop, size_t n)
    {
        return escape_from<V, false>(out, input, i, stop, n);
    }
};

// The whole value in[0, n), compiled into the caller at block type V.
template <class V>
KELVARIN_INLINE char* escape_value(padded_out out, padded input, size_t n)
{
    return escape_from<V, true>(out, input, 0, n, n).o;
}

// ---- a string's body, escaped while its end is found ---------------------
//
// The whole-row fast path escapes a row's text into the output as it looks
// for the text's closing quote: one loop over the text instead of two (the
// search for its end, then the escaper), and so one loop end to mispredict.
// The events are the escaper's and the bytes a body may end at: a single
// quote and a 0 byte. A quote that a turn stops at ends the body: a
// backslash before it would have been an event, and would have taken it
// along (rule 2). The rest is left to the two passes, which the fast path
// falls back on: a 0 byte (the end of the data, or one that the value ends
// before) and a '<' with an event among the five bytes its run takes (a
// quote there may end the body, a backslash may escape the quote after
// the run).

// The most body bytes escape_body may take with `room` writable bytes at
// its output (room >= BODY_MIN_ROOM): ESCAPE_GROWTH for each, and for the
// '<' run that may end past them, and a window beyond.
constexpr size_t BODY_MIN_ROOM = ESCAPE_GROWTH * TAG_RUN + PAD;
constexpr size_t body_most(size_t room)
{
    return (room - PAD) / ESCAPE_GROWTH - TAG_RUN;
}

struct body_escape {
    char* o;     // the end of the output written
    size_t len;  // the body's length: its closing quote is at in[len]
    bool found;  // false: left to the two passes, the output is not kept
};

// Escapes the body that starts at in (the byte after the opening quote) to
// o, up to its closing quote, when that lies within `most` bytes of in and
// the body is none of those left to the two passes. Reads windows from
// body bytes on, up to the first 0 byte after in at the latest: up to
// ESCAPE_WINDOW bytes past it, which the input storage holds (two end
// markers and PAD bytes after the data). o needs ESCAPE_GROWTH * (most +
// TAG_RUN) bytes and ESCAPE_WINDOW writable bytes beyond.
//
// The turns are escape_from's, with a stop test in place of the
// position's: a turn stops at a quote or a 0 byte (class ESC_END), at a
// '<' whose five bytes hold an event (stop_at's bits 1 to 5, against the
// events of the window the turn looked at), or past `most`. Bit 0 of what
// the test looks at is the turn's own byte, set for every event, so that a
// quote or a 0 byte stops a turn that reached it as its cap too. Nothing is
// masked off the bytes after an event: up to the closing quote they are
// the body's, no entity name holds a quote, and a backslash right before
// the closing quote would have escaped it.
//
// Each turn waits for the last one's position, so the window it copies
// and classifies is loaded two bytes after the event, before what the
// event consumes (0 to TAG_RUN bytes) is known: the window's mask is then
// moved on by it, with the event bit of the byte right after the event
// taken from the mask the turn looked at. The window is stored where its
// bytes belong after the replacement, which for a '<' (four bytes for six)
// is where the replacement starts; the eight bytes after the replacement
// are copied apart, since the replacement's word is stored over them.
template <class V>
KELVARIN_INLINE body_escape escape_body(padded_out out, padded input, size_t most)
{
    static_assert(is_block<V>, "a block type");
    constexpr uint64_t RUN_CAP = uint64_t{1} << BODY_RUN_MAX;
    // A turn's window starts this far after its event byte: by the most
    // that an event consumes beyond what it writes, a '<''s TAG_RUN bytes
    // for four, so that the window is never stored before the replacement.
    // The one byte in between is the event's next, whose event bit comes
    // from the mask the turn looked at.
    constexpr size_t WINDOW_AFTER = 2;
    char* o = out.p;
    const char* in = input.p;
    const escape_tables& d = escape_data;
    uint64_t stops = copy_window<V, true>(o, in);
    size_t t = static_cast<size_t>(__builtin_ctzll(stops | RUN_CAP));  // the turn's event, in its window
    size_t i = t;
    o += t;
    for (;;) {
        uint64_t x = load_le64(in + i);
        uint64_t k = d.body_kind[x & 0xFF] | d.quoted[x >> 8 & 0xFF];
        uint64_t ahead = stops >> t;
        if (((d.stop_at[k] & ahead) | (i > most)) != 0)
            break;
        const escape_step& s = d.step[k + ESC_NAME * entity_name(d, x >> 8)];
        size_t skip = d.skip[k];  // k < ESC_NAME: the classes that stop are all ESC_END's
        uint64_t w = copy_window<V, true>(o + (s.len + WINDOW_AFTER - skip), in + i + WINDOW_AFTER);
        std::memcpy(o, &s, 8);
        std::memcpy(o + s.len, in + i + skip, 8);
        o += s.len;
        i += skip;
        // The events from i on: the window's, after the byte after the
        // event (bit 1 of ahead), moved on by what the event consumed.
        stops = ((w << WINDOW_AFTER) + (ahead & 2)) >> skip;
        t = static_cast<size_t>(__builtin_ctzll(stops | d.run_cap[skip]));
        i += t;
        o += t;
    }
    return {o, i, in[i] == '\'' && i <= most};
}

extern template class dispatch<escape>;

}  // namespace kelvarin::simd

#endif
