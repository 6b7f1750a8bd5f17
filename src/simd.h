// The block types and the kernels over them, and the one processor
// dispatch that picks the width they run at.
//
// This file and the kernels written over its block types (xml_escape.h,
// row_match.cpp) are kelvarin's vector code: only the block types below
// use vector instructions. kelvarin-strict's line count
// (strict/line_count.cpp) is one more kernel over them; its tag-string
// stops (strict/dump_scan.h) have vector code of their own, AVX2 byte
// shuffles, and run at the width decided here.
//
// Each kernel is written once, as a template over a block type: `vec8`
// (plain bytes, the portable fallback), `vec16` (SSE2, the x86-64
// baseline; NEON on 64-bit ARM) or `vec32` (AVX2, only where the processor
// has it, with BMI1 and BMI2). A block type loads `size` bytes and turns a
// comparison into a bit mask, bit k for byte k.
//
// A kernel is a struct with one member template, run<V>: the kernel at
// block type V. It is called in one of two ways:
//   - compiled into the caller at one block type, K::run<V>(...): short work
//     (digit runs, copies of a few dozen bytes) at the baseline width, and
//     code that is itself compiled per width;
//   - through the dispatch, simd::dispatch<K>::run(...): long work (string bodies,
//     escaping, whole rows and their elements) at the width in use, the widest this processor
//     has, decided on first use (kernel widths, below).
//
// Kernels read, and the copying ones write, whole blocks: up to PAD bytes
// past the end of the data they are given. Their arguments say so in their
// types: `padded` for input, `padded_out` for output. Whoever makes such a
// pointer promises PAD accessible bytes after the data; what those bytes
// hold is unspecified, and no kernel's result depends on them beyond what
// its comment says.
#ifndef KELVARIN_SIMD_H
#define KELVARIN_SIMD_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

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
    // The same and a single quote or a 0 byte: where a string's body may end.
    vec8 body_lanes() const { return escape_lanes() | same(splat('\'')) | same(splat('\0')); }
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
    vec8 operator&(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) { return a & c; });
    }
    vec8 operator|(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) { return a | c; });
    }
    vec8 operator^(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) { return a ^ c; });
    }
    vec8 and_not(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) { return a & ~c; });
    }
    vec8 same(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) { return a == c ? 0xFF : 0; });
    }
    // Lanes where this byte is greater than o's, both read as signed.
    vec8 greater(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) {
            return static_cast<signed char>(a) > static_cast<signed char>(c) ? 0xFF : 0;
        });
    }
    // Byte-wise difference, modulo 256: subtracting a comparison's lanes
    // (all ones, -1) counts in each lane.
    vec8 minus(vec8 o) const
    {
        return lanes(o, [](unsigned a, unsigned c) { return a - c; });
    }
    // The lanes' sum, each read as unsigned.
    uint64_t byte_sum() const
    {
        uint64_t n = 0;
        for (unsigned char x : b)
            n += x;
        return n;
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
    static vec16 load(const char* p) { return vec16{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    void store(char* o) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v); }
    mask eq(char c) const { return static_cast<mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))); }
    // Bytes equal to any of three, the compares merged before the mask.
    mask eq3(char c0, char c1, char c2) const
    {
        __m128i e =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(c0)), _mm_cmpeq_epi8(v, _mm_set1_epi8(c1))),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8(c2)));
        return static_cast<mask>(_mm_movemask_epi8(e));
    }
    mask escape_events() const { return eq3('<', '\\', '&'); }
    vec16 escape_lanes() const { return same(splat('<')) | same(splat('\\')) | same(splat('&')); }
    vec16 body_lanes() const { return escape_lanes() | same(splat('\'')) | same(splat('\0')); }
    mask digits() const
    {
        // byte - '0' is at most 9, unsigned, exactly for the digits.
        __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        return static_cast<mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    }
    // Byte-wise operations (see vec8).
    static vec16 splat(char c) { return vec16{_mm_set1_epi8(c)}; }
    vec16 operator&(vec16 o) const { return vec16{_mm_and_si128(v, o.v)}; }
    vec16 operator|(vec16 o) const { return vec16{_mm_or_si128(v, o.v)}; }
    vec16 operator^(vec16 o) const { return vec16{_mm_xor_si128(v, o.v)}; }
    vec16 and_not(vec16 o) const { return vec16{_mm_andnot_si128(o.v, v)}; }
    vec16 same(vec16 o) const { return vec16{_mm_cmpeq_epi8(v, o.v)}; }
    vec16 greater(vec16 o) const { return vec16{_mm_cmpgt_epi8(v, o.v)}; }
    vec16 minus(vec16 o) const { return vec16{_mm_sub_epi8(v, o.v)}; }
    uint64_t byte_sum() const
    {
        // Sums of eight lanes each, in the two 64-bit halves.
        __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
        return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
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
    // The same and a 0 byte, by the same lookup with 0 for nibble 0, or a
    // single quote, compared apart (its high nibble is '&''s).
    vec16 body_lanes() const
    {
        const uint8x16_t lut = {0, 0, '&', '<', 0, '\\', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        return vec16{vorrq_u8(vceqq_u8(vqtbl1q_u8(lut, vshrq_n_u8(v, 4)), v), vceqq_u8(v, vdupq_n_u8('\'')))};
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
    vec16 minus(vec16 o) const { return vec16{vsubq_u8(v, o.v)}; }
    uint64_t byte_sum() const { return vaddlvq_u8(v); }
    vec16 previous(vec16 before) const { return vec16{vextq_u8(before.v, v, 15)}; }
    mask bits() const { return mask_of(vcltzq_s8(vreinterpretq_s8_u8(v))); }
};
using baseline = vec16;
#else
using baseline = vec8;
#endif

#if defined(KELVARIN_SIMD_AVX2)
#define KELVARIN_AVX2 __attribute__((target("avx2")))
// Only called from functions compiled for AVX2 (kernel_dispatch.h), and
// only when the processor has it.
struct vec32 {
    static constexpr size_t size = 32;
    using mask = uint32_t;
    __m256i v;
    KELVARIN_AVX2 static vec32 load(const char* p)
    {
        return vec32{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    KELVARIN_AVX2 void store(char* o) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v); }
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
    // The same and where a string's body may end: a 0 byte or a single
    // quote. '&', the quote, '<' and the 0 byte differ in their low nibbles
    // (6, 7, 12, 0), which the shuffle takes as its index without a shift
    // (a byte with its top bit set looks up 0, never equal to it); the
    // backslash, whose nibble is '<''s, is compared apart. An entry that no
    // byte may match holds a byte of another low nibble.
    KELVARIN_AVX2 vec32 body_lanes() const
    {
        const __m256i lut = _mm256_setr_epi8(0, -1, -1, -1, -1, -1, '&', '\'', -1, -1, -1, -1, '<', -1, -1, -1,  //
                                             0, -1, -1, -1, -1, -1, '&', '\'', -1, -1, -1, -1, '<', -1, -1, -1);
        return vec32{_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\')),
                                     _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lut, v), v))};
    }
    KELVARIN_AVX2 mask escape_events() const { return escape_lanes().bits(); }
    KELVARIN_AVX2 mask digits() const
    {
        __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
        return static_cast<mask>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d)));
    }

    // Byte-wise operations (see vec8).
    KELVARIN_AVX2 static vec32 splat(char c) { return vec32{_mm256_set1_epi8(c)}; }
    KELVARIN_AVX2 vec32 operator&(vec32 o) const { return vec32{_mm256_and_si256(v, o.v)}; }
    KELVARIN_AVX2 vec32 operator|(vec32 o) const { return vec32{_mm256_or_si256(v, o.v)}; }
    KELVARIN_AVX2 vec32 operator^(vec32 o) const { return vec32{_mm256_xor_si256(v, o.v)}; }
    KELVARIN_AVX2 vec32 and_not(vec32 o) const { return vec32{_mm256_andnot_si256(o.v, v)}; }
    KELVARIN_AVX2 vec32 same(vec32 o) const { return vec32{_mm256_cmpeq_epi8(v, o.v)}; }
    KELVARIN_AVX2 vec32 greater(vec32 o) const { return vec32{_mm256_cmpgt_epi8(v, o.v)}; }
    KELVARIN_AVX2 vec32 minus(vec32 o) const { return vec32{_mm256_sub_epi8(v, o.v)}; }
    KELVARIN_AVX2 uint64_t byte_sum() const
    {
        // Sums of eight lanes each, in the four 64-bit quarters.
        __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
        return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) +
               static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
               static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) +
               static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    // The lanes cross the two halves: the upper half's first lane comes
    // from the lower half's last.
    KELVARIN_AVX2 vec32 previous(vec32 before) const
    {
        return vec32{_mm256_alignr_epi8(v, _mm256_permute2x128_si256(before.v, v, 0x21), 15)};
    }
    KELVARIN_AVX2 mask bits() const { return static_cast<mask>(_mm256_movemask_epi8(v)); }
};
#endif

// What every kernel asks of a block type V: a mask type with a bit for
// each of its bytes, and a size that is a power of two. Each kernel checks
// it, so that a new block type cannot meet a kernel that shifts past its
// mask.
template <class V>
constexpr bool is_block = V::size >= 8 && (V::size & (V::size - 1)) == 0 && V::size <= 8 * sizeof(typename V::mask) &&
                          sizeof(typename V::mask) == 4;

// Bits of a mask below bit k, for k < 32: never a block's size, whose
// mask is block_bits.
inline uint32_t below(size_t k)
{
    return (uint32_t{1} << k) - 1;
}

// The bits of a block's mask, one for each of its bytes: all 32 for the
// widest block, where a shift by the width would be undefined.
template <class V>
constexpr uint32_t block_bits()
{
    static_assert(is_block<V>, "a block's mask has a bit for each byte");
    return V::size < 32 ? (uint32_t{1} << (V::size % 32)) - 1 : ~uint32_t{0};
}

// Bytes of a window: as many blocks as one 64-bit mask has bits for.
constexpr size_t WINDOW = 64;
static_assert(WINDOW <= PAD, "a window may run past the data");

// The mask of a window of N blocks of lanes (all ones or all zeros): bit k
// for byte k of the window. The blocks' masks, side by side ...
template <class V, size_t N>
KELVARIN_INLINE uint64_t window_bits(const V (&lanes)[N])
{
    static_assert(is_block<V> && N * V::size == WINDOW, "the blocks of one window");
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

// ---- kernel widths and the dispatch ----------------------------------------
//
// The width of the blocks that the dispatched kernels use is decided once,
// on the first call of any of them (or of width()), for the processor at
// hand: the widest it has. Every dispatched kernel follows that one
// decision, so that tests can run the whole conversion at each width the
// processor has (tests/support/seams.h, the only place that changes it).
enum kernel_width : int {
    SCALAR = 0,  // vec8, every processor
    WIDE16 = 1,  // vec16 (SSE2, the x86-64 baseline; NEON on 64-bit ARM)
    WIDE32 = 2,  // vec32 (AVX2 with BMI1 and BMI2)
    WIDTHS = 3,
};

// The widest width this build and processor can run.
kernel_width widest_width();

// The width in use: decided on the first call, the widest unless a test
// chose another.
kernel_width width();

// The state of that decision, written only by width() and by the test seam.
class kernel_choice {
    // The width in use, or UNDECIDED before the first call.
    static std::atomic<int> chosen;
    static constexpr int UNDECIDED = -1;
    // Sends every kernel that took the width back to its first call.
    static void forget_all();
    friend kernel_width width();
    friend bool use_width(int w);  // tests/support/seams.h

public:
    // A dispatched kernel took the width: `forget` sends it back to its
    // first call, should a test choose another width.
    static void remember(void (*forget)());
};

// Kernel K through the dispatch, for kernels whose run<V> is declared
// `R run<V>(A...)`. Each instantiation is one table of K compiled for each
// width (kernel_dispatch.h, included by the one source file that
// instantiates it, with `template class simd::dispatch<K>;`; its header
// says `extern template class simd::dispatch<K>;`).
template <class K, class F = decltype(&K::template run<vec8>)>
class dispatch;

template <class K, class R, class... A>
class dispatch<K, R (*)(A...)> {
public:
    using fn = R (*)(A...);

    // K at the width in use: one indirect call. Before the first call the
    // pointer holds `deciding`, which looks the width up, puts K at that
    // width in its place, and calls it.
    KELVARIN_INLINE static R run(A... a) { return current.load(std::memory_order_relaxed)(a...); }

    // K at width w, which this processor must have (w <= widest_width()).
    static fn at(kernel_width w) { return table[w]; }

private:
    static const fn table[WIDTHS];
    static std::atomic<fn> current;
    static std::atomic<bool> remembered;
    static R deciding(A... a);
    static void forget();
};

// How generic code names the width it calls a kernel at: block type V,
// compiled into the caller (always inlined: a wide block type must not be
// passed to or from code compiled for another instruction set) ...
template <class V>
struct at_width {
    template <class K, class... Args>
    KELVARIN_INLINE static auto run(Args&&... a)
    {
        return K::template run<V>(std::forward<Args>(a)...);
    }
};

// ... or the width in use, through the dispatch.
struct width_in_use {
    template <class K, class... Args>
    KELVARIN_INLINE static auto run(Args&&... a)
    {
        return dispatch<K>::run(std::forward<Args>(a)...);
    }
};

// ---- kernels ---------------------------------------------------------------
// Always inlined, so that each instantiation is compiled for the
// instruction set of the function it lands in.

// The first byte from p on that is not an ASCII digit (a 0 byte, the end
// marker of padded data included). Digit runs are short: the program runs
// it at the baseline width.
struct skip_digits {
    template <class V>
    KELVARIN_INLINE static const char* run(padded at)
    {
        static_assert(is_block<V>, "a block type");
        for (const char* p = at.p;; p += V::size) {
            uint32_t other = ~V::load(p).digits() & block_bits<V>();
            if (other)
                return p + __builtin_ctz(other);
        }
    }
};

// The first byte from p on that is a 0 byte or a `quote` that does not
// stand right after a backslash; `after_backslash` tells whether the byte
// before p is a backslash. One pass, no restart at an escaped quote: the
// backslash lanes, moved on by one byte, cancel the quotes they escape.
// A window of blocks at a time, with one branch: a body shorter than a
// window (most nearby places) ends in the first turn whatever its length
// below that, and a long one takes fewer turns than a block at a time. The lanes are combined
// before the window's mask is taken (a mask costs several instructions on
// NEON). Bodies can be long: dispatched.
struct body_stop {
    template <class V>
    KELVARIN_INLINE static const char* run(padded at, char quote, bool after_backslash)
    {
        static_assert(is_block<V>, "a block type");
        constexpr size_t N = WINDOW / V::size;
        V slash_before = V::splat(after_backslash ? '\\' : '\0').same(V::splat('\\'));  // its last lane counts
        for (const char* p = at.p;; p += WINDOW) {
            V stops[N];
            for (size_t k = 0; k < N; ++k) {
                V v = V::load(p + k * V::size);
                V slash = v.same(V::splat('\\'));
                V escaped = slash.previous(slash_before);
                slash_before = slash;
                stops[k] = v.same(V::splat(quote)).and_not(escaped) | v.same(V::splat('\0'));
            }
            uint64_t stop = window_bits(stops);
            if (stop)
                return p + __builtin_ctzll(stop);
        }
    }
};

// Copies n bytes from s to o in whole blocks. Returns o.p + n. The first
// 32 bytes go unconditionally: numbers and dates are shorter, so for them
// the loop is never entered and no branch depends on the length. The
// program copies at the baseline width.
struct copy {
    template <class V>
    KELVARIN_INLINE static char* run(padded_out o, padded s, size_t n)
    {
        static_assert(is_block<V>, "a block type");
        constexpr size_t first = 32;
        static_assert(first <= PAD && first % V::size == 0, "the first copy may run past the data");
        for (size_t i = 0; i < first; i += V::size)
            V::load(s.p + i).store(o.p + i);
        for (size_t i = first; i < n; i += V::size)
            V::load(s.p + i).store(o.p + i);
        return o.p + n;
    }
};

extern template class dispatch<body_stop>;

}  // namespace kelvarin::simd

#endif
