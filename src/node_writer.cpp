#include "node_writer.h"

#include <cstdint>
#include <cstring>

#include "kernel_dispatch.h"
#include "osm_document.h"
#include "output.h"
#include "simd.h"
#include "xml_escape.h"

namespace kelvarin {

namespace {

// The element is written by one function template over two sinks, so that
// its bytes are spelled once: the fast sink appends into room reserved for
// the whole element, with the blocks of the width in use (the element
// writer is a dispatched kernel), the checked one, for elements larger than
// the output buffer, fills the buffer and writes it out as often as needed.

// A fixed piece of the element, padded to whole blocks of BLOCK bytes (the
// widest block's size), so that the fast sink stores it as whole blocks
// (the bytes past its end are written over by what follows, or lie in the
// reserved room).
constexpr size_t BLOCK = 32;

template <size_t N>
struct literal {
    static constexpr size_t len = N - 1;
    static constexpr size_t blocks = (len + BLOCK - 1) / BLOCK;
    alignas(BLOCK) char b[blocks * BLOCK];
    constexpr explicit literal(const char (&s)[N]) : b()
    {
        for (size_t k = 0; k < len; ++k)
            b[k] = s[k];
    }
};

constexpr literal NODE_START{OSM_NODE};
constexpr literal AFTER_ID{OSM_TIMESTAMP};
constexpr literal AFTER_TIMESTAMP{OSM_LAT};
constexpr literal AFTER_LAT{OSM_LON};
constexpr literal AFTER_LON{OSM_NODE_BODY OSM_TAG "text" OSM_TAG_VALUE};
constexpr literal AFTER_TEXT{OSM_TAG_END OSM_TAG "type" OSM_TAG_VALUE};
constexpr literal AFTER_TYPE{OSM_TAG_END OSM_TAG "last_changed" OSM_TAG_VALUE};
constexpr literal AFTER_LAST_CHANGED{OSM_TAG_END OSM_TAG "date_created" OSM_TAG_VALUE};
constexpr literal AFTER_DATE_CREATED{OSM_TAG_END OSM_TAG "nearby_place" OSM_TAG_VALUE};
constexpr literal NODE_END{OSM_TAG_END OSM_NODE_END};

static_assert(AFTER_TIMESTAMP.blocks * BLOCK <= simd::PAD, "a literal's blocks stay within the padding");

// The stretch from the text's end to nearby_place's value, for a row whose
// type is one byte and whose dates are DATE_LEN bytes each (almost every
// row): the same pieces and values as above, stored as one template of
// whole blocks into which the three values are put.
constexpr size_t DATE_LEN = 19;
#define KELVARIN_TAIL_TYPE OSM_TAG_END OSM_TAG "type" OSM_TAG_VALUE
#define KELVARIN_TAIL_LAST_CHANGED OSM_TAG_END OSM_TAG "last_changed" OSM_TAG_VALUE
#define KELVARIN_TAIL_DATE_CREATED OSM_TAG_END OSM_TAG "date_created" OSM_TAG_VALUE
#define KELVARIN_TAIL_NEARBY_PLACE OSM_TAG_END OSM_TAG "nearby_place" OSM_TAG_VALUE
#define KELVARIN_TAIL_DATE "0000-00-00 00:00:00"
#define KELVARIN_TAIL                                                                                                  \
    KELVARIN_TAIL_TYPE "0" KELVARIN_TAIL_LAST_CHANGED KELVARIN_TAIL_DATE KELVARIN_TAIL_DATE_CREATED KELVARIN_TAIL_DATE \
        KELVARIN_TAIL_NEARBY_PLACE
constexpr literal FIXED_TAIL{KELVARIN_TAIL};
constexpr size_t TAIL_TYPE_AT = sizeof KELVARIN_TAIL_TYPE - 1;
constexpr size_t TAIL_LAST_CHANGED_AT = TAIL_TYPE_AT + 1 + sizeof KELVARIN_TAIL_LAST_CHANGED - 1;
constexpr size_t TAIL_DATE_CREATED_AT = TAIL_LAST_CHANGED_AT + DATE_LEN + sizeof KELVARIN_TAIL_DATE_CREATED - 1;
#undef KELVARIN_TAIL_TYPE
#undef KELVARIN_TAIL_LAST_CHANGED
#undef KELVARIN_TAIL_DATE_CREATED
#undef KELVARIN_TAIL_NEARBY_PLACE
#undef KELVARIN_TAIL
static_assert(sizeof KELVARIN_TAIL_DATE - 1 == DATE_LEN, "a date's place in the template");
#undef KELVARIN_TAIL_DATE
static_assert(FIXED_TAIL.len == AFTER_TEXT.len + 1 + AFTER_TYPE.len + DATE_LEN + AFTER_LAST_CHANGED.len + DATE_LEN +
                                    AFTER_DATE_CREATED.len,
              "the template is the pieces and the values");

// A value of at most SHORT bytes without a byte that escaping changes is
// copied as it is, without the escaper's loop (most nearby places).
constexpr size_t SHORT = 32;
static_assert(SHORT <= 32 && SHORT <= simd::PAD, "a short value is one mask of the padded blocks");

template <class V>
KELVARIN_INLINE bool short_and_plain(text_view v)
{
    if (v.n > SHORT)
        return false;
    uint64_t events = 0;
    for (size_t k = 0; k < SHORT / V::size; ++k)
        events |= uint64_t{V::load(v.s + k * V::size).escape_events()} << (k * V::size);
    return (events & ((uint64_t{1} << v.n) - 1)) == 0;
}

template <class Sink>
KELVARIN_INLINE void emit_tail(Sink& k, const bug_row& r);

template <class V>
struct reserved_sink {
    char* o;
    template <size_t N>
    KELVARIN_INLINE void lit(const literal<N>& l)
    {
        for (size_t k = 0; k < l.blocks * BLOCK; k += V::size)
            V::load(l.b + k).store(o + k);
        o += l.len;
    }
    KELVARIN_INLINE void raw(text_view v) { o = simd::copy::run<V>(simd::padded_out{o}, simd::padded{v.s}, v.n); }
    KELVARIN_INLINE void esc(text_view v)
    {
        if (short_and_plain<V>(v))
            raw(v);
        else
            o = simd::escape_value<V>(simd::padded_out{o}, simd::padded{v.s}, v.n);
    }
    KELVARIN_INLINE void tail(const bug_row& r)
    {
        if (r.type().n != 1 || r.last_changed().n != DATE_LEN || r.date_created().n != DATE_LEN) {
            emit_tail(*this, r);
            return;
        }
        lit(FIXED_TAIL);
        char* t = o - FIXED_TAIL.len;
        t[TAIL_TYPE_AT] = *r.type().s;
        std::memcpy(t + TAIL_LAST_CHANGED_AT, r.last_changed().s, DATE_LEN);
        std::memcpy(t + TAIL_DATE_CREATED_AT, r.date_created().s, DATE_LEN);
    }
};

struct checked_sink {
    template <size_t N>
    void lit(const literal<N>& l)
    {
        out_put(l.b, l.len);
    }
    void raw(text_view v) { out_put(v.s, v.n); }
    void esc(text_view v)
    {
        // Each piece takes what surely fits the free room; a piece may end
        // inside a '<' run (the kernel then goes past its stop) or between a
        // backslash and its quote (the kernel looks ahead to the value's end).
        size_t i = 0;
        while (i < v.n) {
            output_buffer& out = standard_output;
            size_t room = static_cast<size_t>(out.end - out.pos);
            if (room < PIECE_MIN_ROOM) {
                out_flush();
                room = static_cast<size_t>(out.end - out.pos);
            }
            size_t piece = escape_piece(room);
            size_t stop = v.n - i > piece ? i + piece : v.n;
            simd::escape_result r =
                simd::dispatch<simd::escape>::run(simd::padded_out{out.pos}, simd::padded{v.s}, i, stop, v.n);
            out.pos = r.o;
            i = r.i;
        }
    }
    void tail(const bug_row& r) { emit_tail(*this, r); }
};

// The pieces and values from the text's end to nearby_place's value.
template <class Sink>
KELVARIN_INLINE void emit_tail(Sink& k, const bug_row& r)
{
    k.lit(AFTER_TEXT);
    k.raw(r.type());
    k.lit(AFTER_TYPE);
    k.raw(r.last_changed());
    k.lit(AFTER_LAST_CHANGED);
    k.raw(r.date_created());
    k.lit(AFTER_DATE_CREATED);
}

template <class Sink>
KELVARIN_INLINE void emit(Sink& k, const bug_row& r)
{
    k.lit(NODE_START);
    k.raw(r.id());
    k.lit(AFTER_ID);
    k.raw(r.last_changed());
    k.lit(AFTER_TIMESTAMP);
    k.raw(r.lat());
    k.lit(AFTER_LAT);
    k.raw(r.lon());
    k.lit(AFTER_LON);
    k.esc(r.text());
    k.tail(r);
    k.esc(r.nearby_place());
    k.lit(NODE_END);
}

// The most bytes the element can take: its fixed text, its values, and
// ESCAPE_GROWTH bytes for each byte of an escaped value.
struct size_bound {
    size_t n = 0;
    template <size_t N>
    void lit(const literal<N>& l)
    {
        n += l.len;
    }
    void raw(text_view v) { n += v.n; }
    void esc(text_view v) { n += simd::ESCAPE_GROWTH * v.n; }
    void tail(const bug_row& r) { emit_tail(*this, r); }
};

}  // namespace

// The element writer at each width: its stores and the escaper's loop are
// compiled with the blocks of that width.
struct node_element {
    template <class V>
    KELVARIN_INLINE static void run(const bug_row& r)
    {
        // Values are bounded by the input in memory, so the sum cannot wrap.
        size_bound bound;
        emit(bound, r);
        output_buffer& out = standard_output;
        if (char* o = out_room(bound.n + simd::PAD)) {
            reserved_sink<V> k{o};
            emit(k, r);
            out.pos = k.o;
        } else {
            checked_sink k;
            emit(k, r);
        }
        if (out.is_terminal)
            out_flush();
    }
};

template class simd::dispatch<node_element>;

void write_node(const bug_row& r)
{
    simd::dispatch<node_element>::run(r);
}

}  // namespace kelvarin
