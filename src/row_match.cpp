// The whole-row fast path. Most rows are written tightly, with nothing
// between their tokens, and lie wholly in the data at hand; such a row is
// matched here in one go, by the same matchers as the token path, without
// a call per token. Where a row stops being tight (a blank, an empty
// string, the end of the data), matching stops after the last whole column
// and its separator: a token boundary, from which the token path goes on
// exactly as if it had matched those columns itself.
//
// The columns are matched by code unrolled per column, so that each has
// branches of its own: a date is always the same length, a text never, and
// a branch shared by both would be mispredicted on every row.
//
// The two free texts are escaped as their ends are found: the row's node
// is begun in standard output's free room, its head, the text escaped, and
// in the common shape its rest, nearby_place escaped (begun_node,
// bug_row.h). One loop over each text instead of two (the search for its
// end, then the escaper), so one loop end to mispredict. A row that leaves
// these shapes has its node written whole by the node writer, as any other.
//
// Rows go one after the other in one call (match_rows, row_match.h): a row
// whose node was begun whole is kept at once, its timestamp put in, and the
// next row follows where the tokens between them are written together. So
// the parser, the node writer and the dispatch see only the row a run stops
// at, and no call is made per row: on most dumps one call takes every row
// of a read's data but the one that the end of the data cuts.

#include "row_match.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "kernel_dispatch.h"
#include "node_pieces.h"
#include "output.h"
#include "simd.h"
#include "token_rules.h"
#include "xml_escape.h"

namespace kelvarin {

namespace {

// A NUMBER at p, followed directly by `next`; returns the position after
// `next`, or nullptr.
KELVARIN_INLINE const char* tight_number(const char* p, const char* end, char next, text_view* v)
{
    match_state s;
    if (!match_number(p, end, s) || s.accept == 0 || p[s.accept] != next)
        return nullptr;
    *v = text_view{p, s.accept};
    return p + s.accept + 1;
}

// A single-quoted STRING at p (the opening quote), followed directly by
// `next`; returns the position after `next`, or nullptr. An empty string
// gives no token at all, so it is not a value: left to the token path.
template <class V>
KELVARIN_INLINE const char* tight_string(const char* p, const char* end, char next, text_view* v)
{
    if (*p != '\'' || p[1] == '\'')
        return nullptr;
    const char* body = p + 1;
    match_state s;
    if (!match_body_with<V>(body, end, '\'', s) || body[s.accept + 1] != next)
        return nullptr;
    *v = text_view{body, body_value_len(s, s.accept)};
    return body + s.accept + 2;
}

template <class V, size_t K>
KELVARIN_INLINE const char* tight_column(const char* p, const char* end, text_view* values)
{
    constexpr char next = separator_after(K) == COMMA ? ',' : ')';
    if constexpr (COLUMN_TOKEN[K] == NUMBER)
        return tight_number(p, end, next, &values[K]);
    else
        return tight_string<V>(p, end, next, &values[K]);
}

// Column K and those after it, from p, as far as they are tight: returns
// how many, and leaves p after the separator of the last of them. Each
// column is its own instantiation, so each has branches of its own.
template <class V, size_t K>
KELVARIN_INLINE size_t tight_columns_from(const char*& p, const char* end, text_view* values)
{
    if constexpr (K == ROW_VALUES) {
        return 0;
    } else {
        const char* q = tight_column<V, K>(p, end, values);
        if (!q)
            return 0;
        p = q;
        return 1 + tight_columns_from<V, K + 1>(p, end, values);
    }
}

// ---- the common shapes, each checked on the masks of one window ----------
//
// Most rows have the same shape around their text: three plain numbers
// before it, and after it a one-digit type and two dates of 19 bytes. Each
// of the two stretches is checked as a whole on bit masks of one 64-byte
// window, with one branch, instead of token by token. A stretch of any
// other shape (an exponent, a longer type, a date of another length, a
// backslash or a 0 byte where it would count, the end of the data) goes
// column by column, as above: the shapes take nothing those would not.
// The window may run past the data, into the padding: every byte that the
// shape decides lies before the data's end, where the end marker, a 0
// byte, fits no shape.

constexpr size_t SHAPE_WINDOW = simd::WINDOW;

// Bit k for byte k of the window at p, for each class: lanes of V, taken
// as one 64-bit mask per class.
template <class V>
struct shape_window {
    static constexpr size_t N = SHAPE_WINDOW / V::size;
    V b[N];
    KELVARIN_INLINE explicit shape_window(const char* p)
    {
        for (size_t k = 0; k < N; ++k)
            b[k] = V::load(p + k * V::size);
    }
    KELVARIN_INLINE uint64_t eq(char c) const
    {
        V lanes[N];
        for (size_t k = 0; k < N; ++k)
            lanes[k] = b[k].same(V::splat(c));
        return simd::window_bits(lanes);
    }
    KELVARIN_INLINE uint64_t digits() const
    {
        V lanes[N];
        for (size_t k = 0; k < N; ++k)  // '0' <= byte <= '9', as signed bytes
            lanes[k] = b[k].greater(V::splat('0' - 1)).and_not(b[k].greater(V::splat('9')));
        return simd::window_bits(lanes);
    }
};

// The lowest set bit of m, and m without it.
inline uint64_t lowest(uint64_t m)
{
    return m & (~m + 1);
}
inline uint64_t but_lowest(uint64_t m)
{
    return m & (m - 1);
}

// Columns id, lon, lat from p, the byte after the row's LPAREN, when each
// is a NUMBER of the form -?[0-9]+(\.[0-9]+)? followed directly by its
// comma: fills values[0, 3) and returns the byte after lat's comma, or
// nullptr. Such a field is the whole longest match of the number rule (a
// comma extends no number), so the values are those the column matchers
// would take.
template <class V>
KELVARIN_INLINE const char* leading_numbers(const char* p, text_view* values)
{
    shape_window<V> w(p);
    uint64_t digit = w.digits(), comma = w.eq(','), dot = w.eq('.'), minus = w.eq('-');
    // The first three commas end the three fields.
    uint64_t c1 = lowest(comma), c2 = lowest(but_lowest(comma)), c3 = lowest(but_lowest(but_lowest(comma)));
    uint64_t in = c3 - 1;  // the three fields and the two commas between them (all bits when c3 is 0)
    uint64_t starts = 1 | c1 << 1 | c2 << 1;
    dot &= in;
    minus &= in;
    uint64_t field2 = (c2 - 1) & ~(c1 - 1), field3 = in & ~(c2 - 1);
    uint64_t dots1 = dot & (c1 - 1), dots2 = dot & field2, dots3 = dot & field3;
    uint64_t bad = (in & ~(digit | comma | dot | minus))  // a byte that is none of them
                   | (starts & ~(digit | minus))          // a field that starts otherwise (an empty one)
                   | (minus & ~starts)                    // a minus inside a field
                   | (minus << 1 & ~digit)                // a minus without a digit after it
                   | ((dot << 1 | dot >> 1) & ~digit)     // a point without digits around it
                   | but_lowest(dots1) | but_lowest(dots2) | but_lowest(dots3);  // two points in a field
    if (c3 == 0 || bad != 0)
        return nullptr;
    size_t i1 = static_cast<size_t>(__builtin_ctzll(c1));
    size_t i2 = static_cast<size_t>(__builtin_ctzll(c2));
    size_t i3 = static_cast<size_t>(__builtin_ctzll(c3));
    values[COLUMN_id] = text_view{p, i1};
    values[COLUMN_lon] = text_view{p + i1 + 1, i2 - i1 - 1};
    values[COLUMN_lat] = text_view{p + i2 + 1, i3 - i2 - 1};
    return p + i3 + 1;
}

// The text column at p, a non-empty single-quoted string followed directly
// by its comma, for a row whose id, lon and lat are in values[0, 3): the
// row's node is begun in standard output's free room, its head and the
// text escaped, while the text's end is looked for (begun_node, bug_row.h).
// Fills values[COLUMN_text] and *begun and returns the byte after the
// comma; or nullptr, with nothing begun, where the room is short or the
// text is one that escape_body leaves to the two passes: the column is then
// matched as any other, and the node written whole. The escaper stops at
// the data's end marker, a 0 byte, at the latest, and reads no further
// than the padding after it.
template <class V>
KELVARIN_INLINE const char* text_in_begun_node(const char* p, text_view* values, begun_node* begun)
{
    if (*p != '\'' || p[1] == '\'')
        return nullptr;
    output_buffer& out = standard_output;
    size_t room = static_cast<size_t>(out.end - out.pos);
    size_t head = node_pieces::HEAD_PIECES + node_pieces::DATE_LEN + values[COLUMN_id].n + values[COLUMN_lon].n +
                  values[COLUMN_lat].n;
    // The head's last piece is stored as whole blocks: the PAD of the
    // text's room covers them.
    if (room < head + simd::BODY_MIN_ROOM)
        return nullptr;
    size_t most = simd::body_most(room - head);
    char* timestamp;
    char* text = node_pieces::begin_head<V>(out.pos, values, &timestamp);
    simd::body_escape b = simd::escape_body<V>(simd::padded_out{text}, simd::padded{p + 1}, most);
    if (!b.found || p[b.len + 2] != ',')
        return nullptr;
    values[COLUMN_text] = text_view{p + 1, b.len};
    *begun = begun_node{out.pos, timestamp, b.o};
    return p + b.len + 3;
}

// nearby_place's column at p, a non-empty single-quoted string followed
// directly by the row's RPAREN, for a row whose node was begun with its
// text and whose type and dates have the common shape: the rest of the
// node is written after the text, nearby_place escaped while its end is
// looked for. Fills values[COLUMN_nearby_place] and begun->end and returns
// the byte after the RPAREN; or nullptr, where the room is short or the
// value is left to the two passes, and the node writer writes the rest.
template <class V>
KELVARIN_INLINE const char* place_in_begun_node(const char* p, text_view* values, begun_node* begun)
{
    if (*p != '\'' || p[1] == '\'')
        return nullptr;
    size_t room = static_cast<size_t>(standard_output.end - begun->text_end);
    constexpr size_t tail = node_pieces::FIXED_TAIL.blocks * node_pieces::BLOCK;
    if (room < tail + simd::BODY_MIN_ROOM)
        return nullptr;
    size_t most = simd::body_most(room - tail);
    node_pieces::reserved_sink<V> k{begun->text_end};
    k.fixed_tail(values);
    simd::body_escape b = simd::escape_body<V>(simd::padded_out{k.o}, simd::padded{p + 1}, most);
    if (!b.found || p[b.len + 2] != ')')
        return nullptr;
    values[COLUMN_nearby_place] = text_view{p + 1, b.len};
    k.o = b.o;
    k.lit(node_pieces::NODE_END);
    begun->end = k.o;
    return p + b.len + 3;
}

// The stretch after the text, from p, the byte after the text's comma:
//   T,'YYYY-MM-DD HH:MM:SS','YYYY-MM-DD HH:MM:SS',
// a one-digit type, two strings of 19 bytes without a quote or a 0 byte
// and not ending in a backslash, and the commas after them. Fills values
// 4 to 6 and returns the byte after date_created's comma, or nullptr.
constexpr size_t DATE_LEN = 19;
constexpr size_t LC_AT = 3;                           // last_changed's first byte
constexpr size_t DC_AT = LC_AT + DATE_LEN + 3;        // date_created's first byte
constexpr size_t AFTER_DATES = DC_AT + DATE_LEN + 2;  // the byte after its comma
static_assert(AFTER_DATES <= SHAPE_WINDOW, "the shape lies in one window");

constexpr uint64_t bit(size_t k)
{
    return uint64_t{1} << k;
}
constexpr uint64_t DATES_SHAPE = bit(AFTER_DATES) - 1;
constexpr uint64_t DATES_QUOTES = bit(LC_AT - 1) | bit(LC_AT + DATE_LEN) | bit(DC_AT - 1) | bit(DC_AT + DATE_LEN);
constexpr uint64_t DATES_COMMAS = bit(1) | bit(LC_AT + DATE_LEN + 1) | bit(DC_AT + DATE_LEN + 1);
constexpr uint64_t DATES_LAST = bit(LC_AT + DATE_LEN - 1) | bit(DC_AT + DATE_LEN - 1);

template <class V>
KELVARIN_INLINE const char* type_and_dates(const char* p, text_view* values)
{
    shape_window<V> w(p);
    uint64_t bad = ((w.eq('\'') & DATES_SHAPE) ^ DATES_QUOTES)  // the quotes, and none in the dates
                   | (~w.eq(',') & DATES_COMMAS)                // the commas
                   | (w.eq('\0') & DATES_SHAPE)                 // no 0 byte
                   | (w.eq('\\') & DATES_LAST);                 // no date ends in a backslash
    // ... and the type, one digit.
    if (bad != 0 || !is_digit(p[0]))
        return nullptr;
    values[COLUMN_type] = text_view{p, 1};
    values[COLUMN_last_changed] = text_view{p + LC_AT, DATE_LEN};
    values[COLUMN_date_created] = text_view{p + DC_AT, DATE_LEN};
    return p + AFTER_DATES;
}

// Column `first` and those after it, for a row that the token path took up
// to column `first` (0 < first < ROW_VALUES): column by column.
template <class V, size_t... K>
KELVARIN_INLINE size_t tight_columns_after(size_t first, const char*& p, const char* end, text_view* values,
                                           std::index_sequence<K...>)
{
    size_t count = 0;
    (void)((first == K + 1 && (count = tight_columns_from<V, K + 1>(p, end, values), true)) || ...);
    return count;
}

// A row from its first column at p, the byte after its LPAREN: the shapes
// where they fit, column by column elsewhere, and the texts into a begun
// node where they can be. Returns the columns matched, with p after the
// separator of the last of them.
template <class V>
KELVARIN_INLINE size_t row_from_start(const char*& p, const char* end, text_view* values, begun_node* begun)
{
    const char* q = leading_numbers<V>(p, values);
    if (!q)
        return tight_columns_from<V, 0>(p, end, values);
    p = q;
    q = text_in_begun_node<V>(p, values, begun);
    if (!q)
        q = tight_column<V, COLUMN_text>(p, end, values);
    if (!q)
        return COLUMN_text;
    p = q;
    q = type_and_dates<V>(p, values);
    if (!q)
        return COLUMN_type + tight_columns_from<V, COLUMN_type>(p, end, values);
    p = q;
    if (begun->at) {
        q = place_in_begun_node<V>(p, values, begun);
        if (q) {
            p = q;
            return ROW_VALUES;
        }
    }
    return COLUMN_nearby_place + tight_columns_from<V, COLUMN_nearby_place>(p, end, values);
}

// The byte after the next row's LPAREN when the tokens between the row
// that ends before q and the next row are at hand written together (see
// match_rows, row_match.h), else nullptr.
template <class V>
KELVARIN_INLINE const char* next_row(const char* q, const char* end)
{
    // The two bytes after the row, as one number: one compare per pair.
    // (Both lie in the data, or the second is its end marker.)
    auto two = [](const char* b) {
        uint16_t w;
        std::memcpy(&w, b, 2);
        return w;
    };
    uint16_t after_row = two(q);
    if (after_row == two(",("))
        return q + 2;
    if (after_row != two(";\n"))
        return nullptr;
    const char* head = q + 2;
    // The byte after a whole head lies in the data or is its end marker.
    if (static_cast<size_t>(end - head) < STATEMENT_HEAD_LEN || !is_head<V>(head))
        return nullptr;
    const char* after = head + STATEMENT_HEAD_LEN;
    if (*after == ' ')
        ++after;
    return *after == '(' ? after + 1 : nullptr;
}

}  // namespace

template <class V>
KELVARIN_INLINE size_t tight_row::run(const char*& p, const char* end, text_view* values, size_t first)
{
    return tight_columns_after<V>(first, p, end, values, std::make_index_sequence<ROW_VALUES - 1>());
}

template class simd::dispatch<tight_row>;

// Row after row: each one whose node was begun whole is kept at once, and
// the next one follows where its tokens are at hand; the first row that is
// not written whole is left to the parser with the columns matched.
template <class V>
KELVARIN_INLINE row_run rows::run(const char* p, const char* end, bug_row* row, bool keep)
{
    for (size_t kept = 0;; ++kept) {
        row->begun = begun_node{};
        const char* q = p;
        size_t columns = row_from_start<V>(q, end, row->values, &row->begun);
        if (columns < ROW_VALUES || !row->begun.end || !keep)
            return {kept, columns, q, false};
        node_pieces::keep_begun(row->begun, row->values[COLUMN_last_changed], row->begun.end);
        const char* n = next_row<V>(q, end);
        if (!n)
            return {kept + 1, 0, q, true};
        p = n;
    }
}

template class simd::dispatch<rows>;

}  // namespace kelvarin
