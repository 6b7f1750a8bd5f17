// The node element's pieces, and the sink that stores them into room
// reserved in the output buffer as whole blocks of the width in use: the
// node writer's, and the row matcher's, which begins a row's node in the
// output buffer's free room while it looks for the end of the row's text
// (see begun_node, bug_row.h).
#ifndef KELVARIN_NODE_PIECES_H
#define KELVARIN_NODE_PIECES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bug_row.h"
#include "osm_document.h"
#include "output.h"
#include "simd.h"
#include "xml_escape.h"

namespace kelvarin::node_pieces {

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

inline constexpr literal NODE_START{OSM_NODE};
inline constexpr literal AFTER_ID{OSM_TIMESTAMP};
inline constexpr literal AFTER_TIMESTAMP{OSM_LAT};
inline constexpr literal AFTER_LAT{OSM_LON};
inline constexpr literal AFTER_LON{OSM_NODE_BODY OSM_TAG "text" OSM_TAG_VALUE};
inline constexpr literal AFTER_TEXT{OSM_TAG_END OSM_TAG "type" OSM_TAG_VALUE};
inline constexpr literal AFTER_TYPE{OSM_TAG_END OSM_TAG "last_changed" OSM_TAG_VALUE};
inline constexpr literal AFTER_LAST_CHANGED{OSM_TAG_END OSM_TAG "date_created" OSM_TAG_VALUE};
inline constexpr literal AFTER_DATE_CREATED{OSM_TAG_END OSM_TAG "nearby_place" OSM_TAG_VALUE};
inline constexpr literal NODE_END{OSM_TAG_END OSM_NODE_END};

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
inline constexpr literal FIXED_TAIL{KELVARIN_TAIL};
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
        if (r.type().n != 1 || r.last_changed().n != DATE_LEN || r.date_created().n != DATE_LEN)
            emit_tail(*this, r);
        else
            fixed_tail(r.values);
    }
    // The template, for a type of one byte and dates of DATE_LEN bytes.
    KELVARIN_INLINE void fixed_tail(const text_view* values)
    {
        lit(FIXED_TAIL);
        char* t = o - FIXED_TAIL.len;
        t[TAIL_TYPE_AT] = *values[COLUMN_type].s;
        std::memcpy(t + TAIL_LAST_CHANGED_AT, values[COLUMN_last_changed].s, DATE_LEN);
        std::memcpy(t + TAIL_DATE_CREATED_AT, values[COLUMN_date_created].s, DATE_LEN);
    }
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

// The pieces and values before the text's value, with `timestamp` as the
// node's timestamp (last_changed's value, or room for it).
template <class Sink>
KELVARIN_INLINE void emit_head(Sink& k, const text_view* values, text_view timestamp)
{
    k.lit(NODE_START);
    k.raw(values[COLUMN_id]);
    k.lit(AFTER_ID);
    k.raw(timestamp);
    k.lit(AFTER_TIMESTAMP);
    k.raw(values[COLUMN_lat]);
    k.lit(AFTER_LAT);
    k.raw(values[COLUMN_lon]);
    k.lit(AFTER_LON);
}

// Room for the timestamp in a node begun before its row's last_changed is
// known: DATE_LEN bytes, written over once it is.
inline constexpr literal TIMESTAMP_ROOM{"0000-00-00 00:00:00"};
static_assert(TIMESTAMP_ROOM.len == DATE_LEN, "room for a date");

// The fixed bytes before the text's value.
constexpr size_t HEAD_PIECES = NODE_START.len + AFTER_ID.len + AFTER_TIMESTAMP.len + AFTER_LAT.len + AFTER_LON.len;

// A node's head, begun at o in reserved room before its row's timestamp is
// known: the pieces and values before the text's value, with room for a
// timestamp of DATE_LEN bytes at *timestamp. Returns where the text's value
// goes.
template <class V>
KELVARIN_INLINE char* begin_head(char* o, const text_view* values, char** timestamp)
{
    reserved_sink<V> k{o};
    emit_head(k, values, text_view{TIMESTAMP_ROOM.b, DATE_LEN});
    *timestamp = o + NODE_START.len + values[COLUMN_id].n + AFTER_ID.len;
    return k.o;
}

// Keeps a begun node (begun_node, bug_row.h) whose bytes are all written
// up to `end` but its timestamp: puts that in and moves the output past
// the node. The node writer's last step for a node begun for its row, and
// the row matcher's for a row it keeps whole.
inline void keep_begun(const begun_node& b, text_view timestamp, char* end)
{
    std::memcpy(b.timestamp, timestamp.s, DATE_LEN);
    standard_output.pos = end;
}

}  // namespace kelvarin::node_pieces

#endif
