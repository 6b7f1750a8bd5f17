// The block types, the kernels over them and the one processor dispatch.
// Most of what knows about vector instructions is here, but not all of it:
// row_match.cpp compiles the whole-row matcher for AVX2 over these block
// types, and in kelvarin-strict line_count.cpp counts line feeds with SSE2,
// NEON and AVX2 intrinsics of its own, dump_scan.h finds a tag string's stops
// with AVX2 byte shuffles, and tag_run.cpp compiles its scan for AVX2. Their
// AVX2 code runs only at the 32-byte width decided here (kernel widths,
// below).
//
// Each kernel is written once, as a template over a block type: `vec16`
// (SSE2, the x86-64 baseline; NEON on 64-bit ARM), `vec32` (AVX2, only
// where the processor has it, with BMI1 and BMI2) or `vec8` (plain bytes,
// the portable fallback).
// A block type loads `size` bytes and turns a comparison into a bit mask,
// bit k for byte k. Short work (digit runs, copies of a few dozen bytes)
// uses the baseline width inline; long work (string bodies, escaping) goes
// through the kernels that simd.cpp picks once, at start, for the
// processor at hand.
//
// Kernels read, and the copying ones write, whole blocks: up to PAD bytes
// past the end of the data they are given. Their arguments say so in their
// types: `padded` for input, `padded_out` for output. Whoever makes such a
// pointer promises PAD accessible bytes after the data; what those bytes
// hold is unspecified, and no kernel's result depends on them beyond what
// its comment says.
#ifndef KELVARIN_SIMD_H
#define KELVARIN_SIMD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KELVARIN_SIMD_16 1
#elif defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define KELVARIN_SIMD_16 1
#define KELVARIN_SIMD_NEON 1
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVARIN_SIMD_AVX2 1
#endif

// For code that must be compiled into each function that uses it: the
// kernels below, for the instruction set of their caller, and matchers
// whose branches should be each caller's own.
#define KELVARIN_INLINE __attribute__((always_inline)) inline

namespace kelvarin::simd {

// Bytes that may be read or written past the end of padded data: two of
// the widest blocks.
constexpr size_t PAD = 64;

// A position in input data that is followed by at least PAD readable bytes.
struct padded {
    const char* p;
};

// A position in output storage with at least PAD writable bytes beyond
// what the caller keeps.
struct padded_out {
    char* p;
};

// ---- block types -----------------------------------------------------------

// Portable fallback: eight bytes, compared one by one.
struct vec8 {
    static constexpr size_t size = 8;
    using mask = uint32_t;
    unsigned char b[8];
    static vec8 load(const char* p)
    {
        vec8 v;
        std::memcpy(v.b, p, 8);
        return v;
    }
    void store(char* o) const { std::memcpy(o, b, 8); }
    mask eq(char c) const
    {
        mask m = 0;
        for (size_t k = 0; k < 8; ++k)
            m |= static_cast<mask>(b[k] == static_cast<unsigned char>(c)) << k;
        return m;
    }
    mask eq3(char c0, char c1, char c2) const { return eq(c0) | eq(c1) | eq(c2); }
    mask escape_events() const { return eq3('<', '\\', '&'); }
    vec8 escape_lanes() const { return same(splat('<')) | same(splat('\\')) | same(splat('&')); }
    mask digits() const
    {
        mask m = 0;
        for (size_t k = 0; k < 8; ++k)
            m |= static_cast<mask>(static_cast<unsigned char>(b[k] - '0') < 10) << k;
        return m;
    }

    // Byte-wise operations, for kernels that combine several blocks before
    // taking a mask: a lane of a comparison is all ones or all zeros.
    static vec8 splat(char c)
    {
        vec8 v;
        std::memset(v.b, c, 8);
        return v;
    }
    template <class Op>
    vec8 lanes(vec8 o, Op op) const
    {
        vec8 r;
        for (size_t k = 0; k < 8; ++k)
            r.b[k] = static_cast<unsigned char>(op(b[k], o.b[k]));
        return r;
    }
    vec8 operator&(vec8 o) const { return lanes(o, [](unsigned a, unsigned c) { return a & c; }); }
    vec8 operator|(vec8 o) const { return lanes(o, [](unsigned a, unsigned c) { return a | c; }); }
    vec8 operator^(vec8 o) const { return lanes(o, [](unsigned a, unsigned c) { return a ^ c; }); }
    vec8 and_not(vec8 o) const { return lanes(o, [](unsigned a, unsigned c) { return a & ~c; }); }
    vec8 same(vec8 o) const { return lanes(o, [](unsigned a, unsigned c) { return a == c ? 0xFF : 0; }); }
    // Lanes where this byte is greater than o's, both read as signed.
    vec8 greater(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) {
            return static_cast<signed char>(a) > static_cast<signed char>(c) ? 0xFF : 0;
        });
    }
    // Lane k is lane k - 1 of this block, lane 0 the last of `before`
    // (the block before it): for each byte, the lane of the byte before.
    vec8 previous(vec8 before) const
    {
        vec8 r;
        r.b[0] = before.b[7];
        std::memcpy(r.b + 1, b, 7);
        return r;
    }
    // The top bit of each lane.
    mask bits() const
    {
        mask m = 0;
        for (size_t k = 0; k < 8; ++k)
            m |= static_cast<mask>(b[k] >> 7) << k;
        return m;
    }
};

#if defined(__SSE2__)
struct vec16 {
    static constexpr size_t size = 16;
    using mask = uint32_t;
    __m128i v;
    static vec16 load(const char* p)
    {
        return vec16{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    void store(char* o) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v); }
    mask eq(char c) const
    {
        return static_cast<mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
    }
    // Bytes equal to any of three, the compares merged before the mask.
    mask eq3(char c0, char c1, char c2) const
    {
        __m128i e = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(c0)), _mm_cmpeq_epi8(v, _mm_set1_epi8(c1))),
                                 _mm_cmpeq_epi8(v, _mm_set1_epi8(c2)));
        return static_cast<mask>(_mm_movemask_epi8(e));
    }
    mask escape_events() const { return eq3('<', '\\', '&'); }
    vec16 escape_lanes() const { return same(splat('<')) | same(splat('\\')) | same(splat('&')); }
    mask digits() const
    {
        // byte - '0' is at most 9, unsigned, exactly for the digits.
        __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        return static_cast<mask>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    }
    // Byte-wise operations (see vec8).
    static vec16 splat(char c) { return vec16{_mm_set1_epi8(c)}; }
    vec16 operator&(vec16 o) const { return vec16{_mm_and_si128(v, o.v)}; }
    vec16 operator|(vec16 o) const { return vec16{_mm_or_si128(v, o.v)}; }
    vec16 operator^(vec16 o) const { return vec16{_mm_xor_si128(v, o.v)}; }
    vec16 and_not(vec16 o) const { return vec16{_mm_andnot_si128(o.v, v)}; }
    vec16 same(vec16 o) const { return vec16{_mm_cmpeq_epi8(v, o.v)}; }
    vec16 greater(vec16 o) const { return vec16{_mm_cmpgt_epi8(v, o.v)}; }
    vec16 previous(vec16 before) const
    {
        return vec16{_mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(before.v, 15))};
    }
    mask bits() const { return static_cast<mask>(_mm_movemask_epi8(v)); }
};
using baseline = vec16;
#elif defined(KELVARIN_SIMD_NEON)
// NEON, on every 64-bit ARM processor (little-endian: lane k is byte k).
// NEON has no instruction that gathers a bit from each lane, so a mask
// costs more than a compare: mask_of sums the lanes, each kept as its
// bit's value within its half, by pairwise additions. Kernels that take
// many masks combine blocks byte-wise first (see window_bits).
struct vec16 {
    static constexpr size_t size = 16;
    using mask = uint32_t;
    uint8x16_t v;
    static vec16 load(const char* p) { return vec16{vld1q_u8(reinterpret_cast<const uint8_t*>(p))}; }
    void store(char* o) const { vst1q_u8(reinterpret_cast<uint8_t*>(o), v); }
    // Bit k for lane k of `lanes`, whose lanes are all ones or all zeros.
    static mask mask_of(uint8x16_t lanes)
    {
        const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t t = vandq_u8(lanes, weight);
        t = vpaddq_u8(t, t);  // sums of two lanes,
        t = vpaddq_u8(t, t);  // of four,
        t = vpaddq_u8(t, t);  // of eight: byte 0 the low half's mask, byte 1 the high half's
        return vgetq_lane_u16(vreinterpretq_u16_u8(t), 0);
    }
    mask eq(char c) const { return mask_of(vceqq_u8(v, vdupq_n_u8(static_cast<uint8_t>(c)))); }
    mask eq3(char c0, char c1, char c2) const
    {
        return mask_of(vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8(static_cast<uint8_t>(c0))),
                                         vceqq_u8(v, vdupq_n_u8(static_cast<uint8_t>(c1)))),
                                vceqq_u8(v, vdupq_n_u8(static_cast<uint8_t>(c2)))));
    }
    // '<', backslash and '&' by a lookup on the high nibble (see vec32).
    vec16 escape_lanes() const
    {
        const uint8x16_t lut = {0xFF, 0, '&', '<', 0, '\\', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return vec16{vceqq_u8(vqtbl1q_u8(lut, vshrq_n_u8(v, 4)), v)};
    }
    mask escape_events() const { return mask_of(escape_lanes().v); }
    mask digits() const { return mask_of(vcltq_u8(vsubq_u8(v, vdupq_n_u8('0')), vdupq_n_u8(10))); }
    // Byte-wise operations (see vec8).
    static vec16 splat(char c) { return vec16{vdupq_n_u8(static_cast<uint8_t>(c))}; }
    vec16 operator&(vec16 o) const { return vec16{vandq_u8(v, o.v)}; }
    vec16 operator|(vec16 o) const { return vec16{vorrq_u8(v, o.v)}; }
    vec16 operator^(vec16 o) const { return vec16{veorq_u8(v, o.v)}; }
    vec16 and_not(vec16 o) const { return vec16{vbicq_u8(v, o.v)}; }
    vec16 same(vec16 o) const { return vec16{vceqq_u8(v, o.v)}; }
    vec16 greater(vec16 o) const { return vec16{vcgtq_s8(vreinterpretq_s8_u8(v), vreinterpretq_s8_u8(o.v))}; }
    vec16 previous(vec16 before) const { return vec16{vextq_u8(before.v, v, 15)}; }
    mask bits() const { return mask_of(vcltzq_s8(vreinterpretq_s8_u8(v))); }
};
using baseline = vec16;
#else
using baseline = vec8;
#endif

#if defined(KELVARIN_SIMD_AVX2)
#define KELVARIN_AVX2 __attribute__((target("avx2")))
// Only called from functions compiled for AVX2 (see simd.cpp), and only
// when the processor has it.
struct vec32 {
    static constexpr size_t size = 32;
    using mask = uint32_t;
    __m256i v;
    KELVARIN_AVX2 static vec32 load(const char* p)
    {
        return vec32{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    KELVARIN_AVX2 void store(char* o) const
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
    }
    KELVARIN_AVX2 mask eq(char c) const
    {
        return static_cast<mask>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
    }
    // Bytes that are '<', a backslash or '&': their high nibbles (2, 3, 5)
    // differ, so one table lookup by the high nibble gives the one byte
    // each could be (0xFF for nibble 0, 0 for the others: never equal).
    KELVARIN_AVX2 vec32 escape_lanes() const
    {
        const __m256i lut = _mm256_setr_epi8(-1, 0, '&', '<', 0, '\\', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             -1, 0, '&', '<', 0, '\\', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
        return vec32{_mm256_cmpeq_epi8(_mm256_shuffle_epi8(lut, hi), v)};
    }
    KELVARIN_AVX2 mask escape_events() const { return escape_lanes().bits(); }
    KELVARIN_AVX2 mask digits() const
    {
        __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        return static_cast<mask>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d)));
    }

    // Byte-wise operations (see vec8).
    KELVARIN_AVX2 static vec32 splat(char c) { return vec32{_mm256_set1_epi8(c)}; }
    KELVARIN_AVX2 vec32 operator&(vec32 o) const { return vec32{_mm256_and_si256(v, o.v)}; }
    KELVARIN_AVX2 vec32 operator|(vec32 o) const { return vec32{_mm256_or_si256(v, o.v)}; }
    KELVARIN_AVX2 vec32 operator^(vec32 o) const { return vec32{_mm256_xor_si256(v, o.v)}; }
    KELVARIN_AVX2 vec32 and_not(vec32 o) const { return vec32{_mm256_andnot_si256(o.v, v)}; }
    KELVARIN_AVX2 vec32 same(vec32 o) const { return vec32{_mm256_cmpeq_epi8(v, o.v)}; }
    KELVARIN_AVX2 vec32 greater(vec32 o) const { return vec32{_mm256_cmpgt_epi8(v, o.v)}; }
    // The lanes cross the two halves: the upper half's first lane comes
    // from the lower half's last.
    KELVARIN_AVX2 vec32 previous(vec32 before) const
    {
        return vec32{_mm256_alignr_epi8(v, _mm256_permute2x128_si256(before.v, v, 0x21), 15)};
    }
    KELVARIN_AVX2 mask bits() const { return static_cast<mask>(_mm256_movemask_epi8(v)); }
};
#endif

// Bits of a mask below bit k (k < 32).
inline uint32_t below(size_t k)
{
    return (uint32_t{1} << k) - 1;
}

// The bits of a block's mask, one for each of its bytes: all 32 for the
// widest block, where a shift by the width would be undefined.
template <class V>
constexpr uint32_t block_bits()
{
    static_assert(V::size <= 32, "a block's mask has a bit for each byte");
    return V::size < 32 ? (uint32_t{1} << (V::size % 32)) - 1 : ~uint32_t{0};
}

// ---- kernels ---------------------------------------------------------------
// Generic forms; always inlined, so that each instantiation is compiled for
// the instruction set of the function it lands in.

// The first byte from p on that is not an ASCII digit (a 0 byte, the end
// marker of padded data included).
template <class V>
KELVARIN_INLINE const char* skip_digits_with(const char* p)
{
    for (;; p += V::size) {
        uint32_t other = ~V::load(p).digits() & block_bits<V>();
        if (other)
            return p + __builtin_ctz(other);
    }
}

// The first byte from p on that is a 0 byte or a `quote` that does not
// stand right after a backslash; `after_backslash` tells whether the byte
// before p is a backslash. One pass, no restart at an escaped quote: the
// backslash lanes, moved on by one byte, cancel the quotes they escape.
// The lanes are combined before the one mask of the block is taken (a mask
// costs several instructions on NEON).
template <class V>
KELVARIN_INLINE const char* body_stop_with(const char* p, char quote, bool after_backslash)
{
    V slash_before = V::splat(after_backslash ? '\\' : '\0').same(V::splat('\\'));  // its last lane counts
    for (;; p += V::size) {
        V v = V::load(p);
        V slash = v.same(V::splat('\\'));
        V escaped = slash.previous(slash_before);
        slash_before = slash;
        uint32_t stop = (v.same(V::splat(quote)).and_not(escaped) | v.same(V::splat('\0'))).bits();
        if (stop)
            return p + __builtin_ctz(stop);
    }
}

// ---- escaping of free text -------------------------------------------------
//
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

// What the event byte turns into.
struct alignas(16) escape_step {
    char out[8];   // the replacement, stored as eight bytes whatever its length
    uint8_t len;   // bytes of `out` that count
    uint8_t skip;  // input bytes consumed (a '<' run is cut at the value's end)
};

// An event's class: its kind, and two bits about the bytes after it.
enum : unsigned {
    ESC_NONE = 0,        // kinds: no event, '<', backslash, '&'
    ESC_LT = 1,
    ESC_BACKSLASH = 2,
    ESC_AMP = 3,
    ESC_KIND = 3,
    ESC_QUOTE = 4,       // the next byte is a single quote
    ESC_NAME = 8,        // the bytes after it are an entity name and ';'
    ESC_CLASSES = 16,
};

constexpr escape_step escape_step_of(unsigned k)
{
    unsigned kind = k & ESC_KIND;
    if (kind == ESC_NONE)
        return {{0}, 0, 0};
    if (kind == ESC_LT)
        return {{' ', '#', '#', ' '}, 4, TAG_RUN};
    if (kind == ESC_BACKSLASH && (k & ESC_QUOTE))
        return {{'&', 'a', 'p', 'o', 's', ';'}, 6, 2};
    if (k & ESC_NAME)
        return {{kind == ESC_BACKSLASH ? '\\' : '&'}, 1, 1};
    return {{'&', 'a', 'm', 'p', ';'}, 5, 1};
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
// Any other text lands in some slot and fails its full comparison.
struct entity_slot {
    uint64_t word;  // the name and ';', first byte lowest
    uint64_t mask;  // its bytes (none, and an impossible word, in empty slots)
};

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
    entity_slot names[ENTITY_SLOTS];
    uint8_t kind[256];  // the kind of each byte value
};

constexpr escape_tables make_escape_tables()
{
    escape_tables t{};
    for (unsigned k = 0; k < ESC_CLASSES; ++k)
        t.step[k] = escape_step_of(k);
    for (unsigned k = 0; k < ESC_NAME; ++k)
        t.skip[k] = escape_step_of(k).skip;
    t.kind[static_cast<unsigned char>('<')] = ESC_LT;
    t.kind[static_cast<unsigned char>('\\')] = ESC_BACKSLASH;
    t.kind[static_cast<unsigned char>('&')] = ESC_AMP;
    for (auto& s : t.names)
        s = {1, 0};  // (w & 0) is never 1
    const char* const names[] = {"amp;", "apos;", "lt;", "gt;", "quot;"};
    for (const char* name : names) {
        size_t len = 0;
        while (name[len])
            ++len;
        entity_slot& s = t.names[entity_slot_of(le_word(name))];
        if (s.mask != 0)
            throw "two entity names share a slot";  // not a constant: fails the build
        s = {le_word(name), (uint64_t{1} << (8 * len)) - 1};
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
    const entity_slot& s = d.names[entity_slot_of(w)];
    return static_cast<uint64_t>((w & s.mask) == s.word);
}

// Bytes one turn of the escaper copies and looks at.
constexpr size_t ESCAPE_WINDOW = 64;
static_assert(ESCAPE_WINDOW <= PAD, "the window may run past the data");

// The mask of a window's blocks of lanes (all ones or all zeros): bit k for
// byte k of the window. The blocks' masks, side by side ...
template <class V, size_t N>
KELVARIN_INLINE uint64_t window_bits(const V (&lanes)[N])
{
    static_assert(N * V::size == ESCAPE_WINDOW, "the blocks of one window");
    uint64_t m = 0;
    for (size_t k = 0; k < N; ++k)
        m |= uint64_t{lanes[k].bits()} << (k * V::size);
    return m;
}

#if defined(KELVARIN_SIMD_NEON)
// ... or, on NEON, all four in one go: the lanes, each kept as its bit's
// value within its half block, summed pairwise until each byte is one half
// block's mask (four pairwise additions for the four blocks, where one
// block's mask alone takes three).
KELVARIN_INLINE uint64_t window_bits(const vec16 (&lanes)[4])
{
    const uint8x16_t weight = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t ab = vpaddq_u8(vandq_u8(lanes[0].v, weight), vandq_u8(lanes[1].v, weight));
    uint8x16_t cd = vpaddq_u8(vandq_u8(lanes[2].v, weight), vandq_u8(lanes[3].v, weight));
    uint8x16_t abcd = vpaddq_u8(ab, cd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}
#endif

// Copies the window at p to o and returns the mask of its events: bit k
// when byte k is '<', a backslash or '&'. The compares are merged before
// the mask is taken; which event it is, the byte itself tells.
template <class V>
KELVARIN_INLINE uint64_t copy_window(char* o, const char* p)
{
    V events[ESCAPE_WINDOW / V::size];
    for (size_t k = 0; k < ESCAPE_WINDOW / V::size; ++k) {
        V v = V::load(p + k * V::size);
        v.store(o + k * V::size);
        events[k] = v.escape_lanes();
    }
    return window_bits(events);
}

// Copies the window at in + i (i <= stop) to o and returns how far the
// plain bytes from i go: to the first event before stop, or to stop, or 63
// bytes when the window has neither.
template <class V>
KELVARIN_INLINE size_t plain_run(char* o, const char* in, size_t i, size_t stop)
{
    uint64_t events = copy_window<V>(o, in + i);
    size_t left = stop - i;
    size_t cut = left < ESCAPE_WINDOW - 1 ? left : ESCAPE_WINDOW - 1;
    // Events at or past cut lie beyond its bit.
    return static_cast<size_t>(__builtin_ctzll(events | uint64_t{1} << cut));
}

// Escapes in[i..stop) to o: applies the rule of every event before stop,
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
template <class V>
__attribute__((always_inline)) inline escape_result escape_with(char* o, const char* in, size_t i, size_t stop,
                                                                size_t n)
{
    const escape_tables& d = escape_data;
    if (i >= stop)
        return {o, i};
    size_t t = plain_run<V>(o, in, i, stop);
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
        uint64_t kind = d.kind[x & 0xFF];
        uint64_t quoted = static_cast<uint64_t>((x & 0xFF00) == uint64_t{'\''} << 8);
        uint64_t k = kind | quoted << 2;
        const escape_step& s = d.step[k | entity_name(d, x >> 8) << 3];
        std::memcpy(o, s.out, 8);
        o += s.len;
        // Bytes consumed: none, one, two for a backslash-quote pair, a whole
        // '<' run, never past the value's end.
        size_t skip = d.skip[k];
        size_t reach = after + 1;
        i += skip < reach ? skip : reach;
        // Past stop (a '<' run) the window is read from stop, so that reads
        // stay within PAD of it; the run is then empty and the loop ends.
        t = plain_run<V>(o, in, i < stop ? i : stop, stop);
        i += t;
        o += t;
    }
    return {o, i};
}

// ---- the kernels as the rest of the program calls them -----------------------

// skip_digits_with at the baseline width: digit runs are short.
KELVARIN_INLINE const char* skip_digits(padded p)
{
    return skip_digits_with<baseline>(p.p);
}

// Copies n bytes from s to o in whole baseline blocks. Returns o.p + n.
// The first 32 bytes go unconditionally: numbers and dates are shorter, so
// for them the loop is never entered and no branch depends on the length.
inline char* copy(padded_out o, padded s, size_t n)
{
    constexpr size_t first = 32;
    static_assert(first <= PAD, "the first copy may run past the data");
    for (size_t i = 0; i < first; i += baseline::size)
        baseline::load(s.p + i).store(o.p + i);
    for (size_t i = first; i < n; i += baseline::size)
        baseline::load(s.p + i).store(o.p + i);
    return o.p + n;
}

// ---- kernel widths ------------------------------------------------------------
//
// The width of the blocks the long kernels use is decided in one place
// (simd.cpp), once, for the processor at hand: the widest it has. Every
// kernel that is compiled per width is called through a table indexed by
// that decision, so that all of them follow it, and tests can run the whole
// conversion at each width the processor has.
enum kernel_width : int {
    SCALAR = 0,  // vec8, every processor
    WIDE16 = 1,  // vec16 (SSE2, the x86-64 baseline; NEON on 64-bit ARM)
    WIDE32 = 2,  // vec32 (AVX2 with BMI1 and BMI2; see simd.cpp)
    WIDTHS = 3,
};

// The width in use; the widest this processor has unless a test chose.
extern int width;

// Whether this build and processor can run kernels of width w.
bool width_available(int w);

// The instantiations of one kernel at each width, called at the width in
// use. Where a width does not exist in this build its slot holds the
// narrower version, so a table is always complete.
template <class F>
struct per_width {
    F at[WIDTHS];
    F operator()() const { return at[width]; }
};

// body_stop_with at the width in use: bodies can be long.
const char* body_stop(padded p, char quote, bool after_backslash);

// escape_with at the width in use. `in` promises PAD readable bytes past
// in + stop, `o` PAD writable bytes past what is kept.
escape_result escape(padded_out o, padded in, size_t i, size_t stop, size_t n);

}  // namespace kelvarin::simd

#endif
