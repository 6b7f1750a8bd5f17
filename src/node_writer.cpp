#include "node_writer.h"

#include <cstring>

#include "osm_document.h"
#include "output.h"
#include "simd.h"

namespace kelvarin {

namespace {

// The element is written by one function template over two sinks, so that
// its bytes are spelled once: the fast sink appends into room reserved for
// the whole element, the checked one, for elements larger than the output
// buffer, fills the buffer and writes it out as often as needed.

struct reserved_sink {
    char* o;
    template <size_t N>
    void lit(const char (&s)[N])
    {
        std::memcpy(o, s, N - 1);
        o += N - 1;
    }
    void raw(text_view v) { o = simd::copy(simd::padded_out{o}, simd::padded{v.s}, v.n); }
    void esc(text_view v) { o = simd::escape(simd::padded_out{o}, simd::padded{v.s}, 0, v.n, v.n).o; }
};

struct checked_sink {
    template <size_t N>
    void lit(const char (&s)[N])
    {
        out_put(s, N - 1);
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
            simd::escape_result r = simd::escape(simd::padded_out{out.pos}, simd::padded{v.s}, i, stop, v.n);
            out.pos = r.o;
            i = r.i;
        }
    }
};

template <class Sink>
inline void emit(Sink& k, const bug_row& r)
{
    k.lit(OSM_NODE);
    k.raw(r.id());
    k.lit(OSM_TIMESTAMP);
    k.raw(r.last_changed());
    k.lit(OSM_LAT);
    k.raw(r.lat());
    k.lit(OSM_LON);
    k.raw(r.lon());
    k.lit(OSM_NODE_BODY OSM_TAG "text" OSM_TAG_VALUE);
    k.esc(r.text());
    k.lit(OSM_TAG_END OSM_TAG "type" OSM_TAG_VALUE);
    k.raw(r.type());
    k.lit(OSM_TAG_END OSM_TAG "last_changed" OSM_TAG_VALUE);
    k.raw(r.last_changed());
    k.lit(OSM_TAG_END OSM_TAG "date_created" OSM_TAG_VALUE);
    k.raw(r.date_created());
    k.lit(OSM_TAG_END OSM_TAG "nearby_place" OSM_TAG_VALUE);
    k.esc(r.nearby_place());
    k.lit(OSM_TAG_END OSM_NODE_END);
}

// The most bytes the element can take: its fixed text, its values, and
// ESCAPE_GROWTH bytes for each byte of an escaped value.
struct size_bound {
    size_t n = 0;
    template <size_t N>
    void lit(const char (&)[N])
    {
        n += N - 1;
    }
    void raw(text_view v) { n += v.n; }
    void esc(text_view v) { n += simd::ESCAPE_GROWTH * v.n; }
};

}  // namespace

void write_node(const bug_row& r)
{
    // Values are bounded by the input in memory, so the sum cannot wrap.
    size_bound bound;
    emit(bound, r);
    output_buffer& out = standard_output;
    if (char* o = out_room(bound.n + simd::PAD)) {
        reserved_sink k{o};
        emit(k, r);
        out.pos = k.o;
    } else {
        checked_sink k;
        emit(k, r);
    }
    if (out.is_terminal)
        out_flush();
}

}  // namespace kelvarin
