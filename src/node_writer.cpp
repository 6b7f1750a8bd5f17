#include "node_writer.h"

#include <cstdint>

#include "kernel_dispatch.h"
#include "node_pieces.h"
#include "output.h"
#include "simd.h"
#include "xml_escape.h"

namespace kelvarin {

namespace {

using namespace node_pieces;

// The element is written by one function template over two sinks, so that
// its bytes are spelled once: the fast sink appends into room reserved for
// the whole element, with the blocks of the width in use (the element
// writer is a dispatched kernel), the checked one, for elements larger than
// the output buffer, fills the buffer and writes it out as often as needed.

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

// What follows the text's value.
template <class Sink>
KELVARIN_INLINE void emit_rest(Sink& k, const bug_row& r)
{
    k.tail(r);
    k.esc(r.nearby_place());
    k.lit(NODE_END);
}

template <class Sink>
KELVARIN_INLINE void emit(Sink& k, const bug_row& r)
{
    emit_head(k, r.values, r.last_changed());
    k.esc(r.text());
    emit_rest(k, r);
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

// The node the row matcher began for the row (begun_node, bug_row.h),
// finished where it lies when nothing was written since, its timestamp is
// the DATE_LEN bytes it has room for, and the rest is written already or
// fits the free room after the text: true when done. Otherwise the bytes
// it wrote are free room again, and the node is written whole.
template <class V>
KELVARIN_INLINE bool finish_begun(const bug_row& r)
{
    output_buffer& out = standard_output;
    const begun_node& b = r.begun;
    if (b.at != out.pos || b.at == nullptr || r.last_changed().n != DATE_LEN)
        return false;
    char* end = b.end;
    if (!end) {
        size_bound rest;
        emit_rest(rest, r);
        if (static_cast<size_t>(out.end - b.text_end) < rest.n + simd::PAD)
            return false;
        reserved_sink<V> k{b.text_end};
        emit_rest(k, r);
        end = k.o;
    }
    keep_begun(b, r.last_changed(), end);
    return true;
}

}  // namespace

// The element writer at each width: its stores and the escaper's loop are
// compiled with the blocks of that width.
struct node_element {
    template <class V>
    KELVARIN_INLINE static void run(const bug_row& r)
    {
        output_buffer& out = standard_output;
        if (finish_begun<V>(r)) {
            if (out.is_terminal)
                out_flush();
            return;
        }
        // Values are bounded by the input in memory, so the sum cannot wrap.
        size_bound bound;
        emit(bound, r);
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
