#include "document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "../osm_document.h"
#include "excerpt.h"
#include "failure.h"
#include "input.h"
#include "line_count.h"
#include "messages.h"
#include "output.h"
#include "value_cutter.h"
#include "value_rules.h"

namespace kelvarin::strict {

namespace {

// A piece of kelvarin's fixed text.
struct literal_text {
    const char* s;
    size_t n;
};
template <size_t N>
constexpr literal_text lit(const char (&s)[N])
{
    return {s, N - 1};
}

// The document as kelvarin writes it: the head, any number of elements
// spelled by these pieces around their values, the tail.
constexpr literal_text HEAD = lit(OSM_HEAD);
constexpr literal_text NODE = lit(OSM_NODE);
constexpr literal_text AFTER_ID = lit(OSM_TIMESTAMP);
constexpr literal_text AFTER_TIMESTAMP = lit(OSM_LAT);
constexpr literal_text AFTER_LAT = lit(OSM_LON);
constexpr literal_text AFTER_LON = lit(OSM_NODE_BODY OSM_TAG "text" OSM_TAG_VALUE);
constexpr literal_text AFTER_TEXT = lit(OSM_TAG_END OSM_TAG "type" OSM_TAG_VALUE);
constexpr literal_text AFTER_TYPE = lit(OSM_TAG_END OSM_TAG "last_changed" OSM_TAG_VALUE);
constexpr literal_text AFTER_LAST_CHANGED = lit(OSM_TAG_END OSM_TAG "date_created" OSM_TAG_VALUE);
constexpr literal_text AFTER_DATE_CREATED = lit(OSM_TAG_END OSM_TAG "nearby_place" OSM_TAG_VALUE);
constexpr literal_text AFTER_NEARBY_PLACE = lit(OSM_TAG_END OSM_NODE_END);
constexpr literal_text TAIL = lit(OSM_TAIL);

// The dump's date form, YYYY-MM-DD HH:MM:SS: D a digit, others as they are.
// kelvarin writes the dates as the dump holds them, unescaped, so a date of
// any other form may hold a quote or markup, and where it ends would be a
// guess: only this form (or nothing) is taken.
constexpr char DATE_FORM[] = "DDDD-DD-DD DD:DD:DD";
constexpr size_t DATE_LEN = sizeof DATE_FORM - 1;

// Whether the DATE_LEN bytes at p have the date form.
bool date_form(const char* p)
{
    for (size_t i = 0; i < DATE_LEN; ++i)
        if (DATE_FORM[i] == 'D' ? p[i] < '0' || p[i] > '9' : p[i] != DATE_FORM[i])
            return false;
    return true;
}

// The longest numeric reference a value that is cut may hold, as the
// message names it.
static_assert(REFERENCE_MAX_BYTES == 16, "msg::EXPECTED_SHORT_REFERENCE names the length");

// What kelvarin can write in a tag value other than the dates, so that a
// value that holds anything else shows a document of another shape.
enum class rewrite_rule {
    number,   // type: a minus sign, digits, '.', 'e'
    escaped,  // text, nearby_place: anything but '<' (the escaping turns each into " ## ")
};

// The first byte in [p, end) that a value under the rule cannot hold.
const char* first_foreign(const char* p, const char* end, rewrite_rule rule)
{
    if (rule == rewrite_rule::escaped)
        return static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    for (; p < end; ++p)
        if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '.' || *p == 'e'))
            return p;
    return nullptr;
}

const char* expected_for(rewrite_rule rule)
{
    return rule == rewrite_rule::number ? msg::EXPECTED_NUMBER : msg::EXPECTED_ESCAPED;
}

void emit_out(const char* p, size_t n)
{
    out_put(p, n);
}

// A value of the node's head as it was read: its start, for messages.
struct seen_tags {
    char text[EXCERPT];
    size_t len = 0;
    void add(const char* p, size_t n)
    {
        n = std::min(n, EXCERPT - len);
        std::memcpy(text + len, p, n);
        len += n;
    }
    std::string shown() const { return strict::shown(text, len); }
};

// The values of the node's head, rewritten by the value rules: each takes
// the value whole when it lies whole in the input buffer (nearly always),
// or in pieces as it streams past.
struct id_value {
    id_reading reader;
    plain_decimal text;
    bool taken = false;
    seen_tags seen;
    void whole(const char* p, size_t n) { taken = positive_id(p, n, text); }
    void piece(const char* p, size_t n) { reader.feed(p, n); }
    void end() { taken = reader.finish(text); }
};

struct coordinate_value {
    explicit coordinate_value(unsigned b) : bound(b) {}
    unsigned bound;
    coordinate_reading reader;
    plain_decimal text;
    coordinate_kind is = coordinate_kind::not_a_number;
    seen_tags seen;
    void whole(const char* p, size_t n) { is = plain_coordinate(p, n, bound, text); }
    void piece(const char* p, size_t n) { reader.feed(p, n); }
    void end() { is = reader.finish(bound, text); }
    bool written() const { return is == coordinate_kind::ok || is == coordinate_kind::shortened; }
    const char* fault() const
    {
        return is == coordinate_kind::not_a_number ? msg::NOT_A_COORDINATE : msg::OFF_THE_GLOBE;
    }
};

class rewriter {
public:
    rewriter(input_source& in, const run_options& o) : options_(o), in_(in), each_(o.report == report_level::each) {}

    document_counts run()
    {
        out_element_begin();
        expect(HEAD, msg::EXPECTED_HEAD);
        out_element_end();
        for (;;) {
            in_.ensure(NODE.n);
            if (starts_with(NODE)) {
                node();
                continue;
            }
            in_.ensure(TAIL.n);
            if (!starts_with(TAIL))
                bad_shape(msg::EXPECTED_ELEMENT);
            out_element_begin();
            expect(TAIL);
            if (in_.ensure(1))
                bad_shape(msg::EXPECTED_END);
            out_element_end();
            return counts_;
        }
    }

private:
    bool starts_with(literal_text l) const { return in_.avail() >= l.n && std::memcmp(in_.pos, l.s, l.n) == 0; }

    // Consumes the input up to `to`; with the report of each repair, the
    // line is followed as it goes (counting from the buffer's start at
    // each report would cost a pass over the buffer per repair).
    void advance(const char* to)
    {
        if (each_)
            line_ += count_line_feeds(in_.pos, to);
        in_.pos = to;
    }

    // Writes, unless the node in progress is left out.
    void put(const char* p, size_t n)
    {
        if (keep_)
            out_put(p, n);
    }
    void put(literal_text l) { put(l.s, l.n); }

    // Kelvarin's fixed text, taken as it is.
    void skip(literal_text l, const char* what = nullptr)
    {
        in_.ensure(l.n);
        if (!starts_with(l))
            bad_shape(what ? what : shown(l.s, l.n).c_str());
        advance(in_.pos + l.n);
    }

    void expect(literal_text l, const char* what = nullptr)
    {
        skip(l, what);
        put(l);
    }

    [[noreturn]] void bad_shape(const char* expected)
    {
        in_.ensure(EXCERPT);
        const char* at = in_.pos;
        std::string found = in_.avail() ? shown(at, std::min(in_.avail(), EXCERPT)) : msg::FOUND_END;
        fail(1, msg::BAD_SHAPE, static_cast<unsigned long long>(in_.line_at(at)), expected, found.c_str());
    }

    // A fault within the node in progress: at the input's position, or
    // at a place read before.
    [[noreturn]] void bad_in_node(const char* expected)
    {
        in_.ensure(EXCERPT);
        const char* at = in_.pos;
        bad_in_node(in_.line_at(at), expected, shown(at, std::min(in_.avail(), EXCERPT)));
    }
    [[noreturn]] void bad_in_node(uint64_t line, const char* expected, const std::string& found)
    {
        fail(1, msg::BAD_SHAPE_IN_NODE, static_cast<unsigned long long>(line), node_name().c_str(), expected,
             found.c_str());
    }

    // The node in progress for messages: its id as written, or what it
    // holds.
    std::string node_name() const { return id_.taken ? std::string(id_.text.text, id_.text.len) : id_.seen.shown(); }

    // The node's head is read first, and written only when its id and
    // coordinates are taken; otherwise the whole node is read and left
    // out.
    void node()
    {
        out_element_begin();
        uint64_t line = line_;
        advance(in_.pos + NODE.n);

        id_ = id_value();
        attribute(id_, AFTER_ID);

        char iso[ISO_TIMESTAMP_LEN];
        std::string stamp;  // as read, when it is not taken
        bool stamped = timestamp(iso, stamp);

        coordinate_value lat(90), lon(180);
        attribute(lat, AFTER_LAT);
        attribute(lon, AFTER_LON);

        keep_ = id_.taken && lat.written() && lon.written();
        if (!keep_) {
            ++counts_.nodes_left_out;
            if (each_) {
                if (!id_.taken)
                    left_out(line, "id", id_.seen, msg::NOT_POSITIVE_ID);
                else if (!lat.written())
                    left_out(line, "lat", lat.seen, lat.fault());
                else
                    left_out(line, "lon", lon.seen, lon.fault());
            }
        } else {
            put(NODE);
            put(id_.text.text, id_.text.len);
            if (stamped) {
                put(AFTER_ID);
                put(iso, sizeof iso);
            } else {
                ++counts_.timestamps_dropped;
                if (each_)
                    std::fprintf(stderr, msg::TIMESTAMP_LEFT_OUT, static_cast<unsigned long long>(line),
                                 node_name().c_str(), stamp.c_str());
            }
            put(AFTER_TIMESTAMP);
            put(lat.text.text, lat.text.len);
            put(AFTER_LAT);
            put(lon.text.text, lon.text.len);
            put(AFTER_LON);
            shortened(line, "lat", lat.is);
            shortened(line, "lon", lon.is);
        }

        tag_value("text", rewrite_rule::escaped, AFTER_TEXT);
        tag_value("type", rewrite_rule::number, AFTER_TYPE);
        date_value("last_changed", AFTER_LAST_CHANGED);
        date_value("date_created", AFTER_DATE_CREATED);
        tag_value("nearby_place", rewrite_rule::escaped, AFTER_NEARBY_PLACE);
        out_element_end();
        if (keep_)
            ++counts_.nodes;
        keep_ = true;
    }

    void left_out(uint64_t line, const char* name, const seen_tags& seen, const char* fault)
    {
        std::fprintf(stderr, msg::NODE_LEFT_OUT, static_cast<unsigned long long>(line), name, seen.shown().c_str(),
                     fault);
    }

    void shortened(uint64_t line, const char* name, coordinate_kind c)
    {
        if (c != coordinate_kind::shortened)
            return;
        ++counts_.coordinates_cut;
        if (each_)
            std::fprintf(stderr, msg::COORDINATE_SHORTENED, static_cast<unsigned long long>(line), node_name().c_str(),
                         name);
    }

    // id, lat, lon: the bytes up to the next quote, where an XML reader
    // ends the value too, given to `value` whole or in the pieces the
    // buffer holds; then the text after them.
    template <class Value>
    void attribute(Value& value, literal_text next)
    {
        in_.ensure(1);
        if (const void* q = std::memchr(in_.pos, '\'', in_.avail())) {
            size_t n = static_cast<size_t>(static_cast<const char*>(q) - in_.pos);
            value.seen.add(in_.pos, n);
            value.whole(in_.pos, n);
            advance(in_.pos + n);
        } else {
            for (;;) {
                const void* quote = std::memchr(in_.pos, '\'', in_.avail());
                const char* end = quote ? static_cast<const char*>(quote) : in_.end;
                size_t n = static_cast<size_t>(end - in_.pos);
                value.seen.add(in_.pos, n);
                value.piece(in_.pos, n);
                advance(end);
                if (quote || !in_.ensure(1))
                    break;
            }
            value.end();
        }
        skip(next);
    }

    // The timestamp attribute: the date form or nothing, then the text
    // after it. Returns whether it is a date an OSM reader takes, in its
    // OSM form in iso; otherwise `stamp` shows what it held.
    bool timestamp(char* iso, std::string& stamp)
    {
        in_.ensure(DATE_LEN + AFTER_TIMESTAMP.n);
        const char* t = in_.pos;
        size_t n = date_or_nothing(AFTER_TIMESTAMP, msg::EXPECTED_TIMESTAMP);
        bool taken = n > 0 && iso_timestamp(t, n, iso);
        if (!taken)
            stamp = shown(t, n);
        advance(t + n + AFTER_TIMESTAMP.n);
        return taken;
    }

    // The length of a date value at the input's position (DATE_LEN or 0)
    // followed by `next`, which DATE_LEN + next.n bytes made available
    // show; anything else is no kelvarin document.
    size_t date_or_nothing(literal_text next, const char* expected)
    {
        if (starts_with(next))
            return 0;
        const char* t = in_.pos;
        if (in_.avail() < DATE_LEN || !date_form(t))
            bad_in_node(expected);
        if (in_.avail() < DATE_LEN + next.n || std::memcmp(t + DATE_LEN, next.s, next.n) != 0) {
            advance(t + DATE_LEN);
            bad_in_node(shown(next.s, next.n).c_str());
        }
        return DATE_LEN;
    }

    // last_changed, date_created: kept as they are (cut only under a limit
    // below their length).
    void date_value(const char* key, literal_text next)
    {
        in_.ensure(DATE_LEN + next.n);
        const char* p = in_.pos;
        size_t n = date_or_nothing(next, msg::EXPECTED_DATE);
        if (keep_)
            ++counts_.values;
        if (n <= options_.limit.max) {
            put(p, n + next.n);
            advance(p + n + next.n);
            return;
        }
        uint64_t line = line_;
        value_cutter cutter(options_.limit, each_, emit_out);
        if (keep_) {
            cutter.feed(p, p + n, true);
            cutter.finish();
        }
        advance(p + n);
        expect(next);
        report_cut(cutter, line, key);
    }

    // Stops the run at the first byte of [p, end) that the rule excludes.
    void check(const char* p, const char* end, rewrite_rule rule)
    {
        if (const char* bad = first_foreign(p, end, rule)) {
            advance(bad);
            bad_shape(expected_for(rule));
        }
    }

    // A tag value and the text after it. The value ends at the first quote
    // followed by that text (an escaped value holds no '<', and the text
    // after every value does).
    void tag_value(const char* key, rewrite_rule rule, literal_text next)
    {
        if (keep_)
            ++counts_.values;
        // Most values: the whole of it and the text after it are in the
        // buffer, and even undecoded it is within the limit.
        const char* p = in_.pos;
        const char* window = p + std::min(in_.avail(), options_.limit.max + 1);
        for (const char* q = p;
             (q = static_cast<const char*>(std::memchr(q, '\'', static_cast<size_t>(window - q)))) != nullptr; ++q) {
            if (static_cast<size_t>(in_.end - q) < next.n)
                break;
            if (std::memcmp(q, next.s, next.n) == 0) {
                check(p, q, rule);
                if (rule == rewrite_rule::number && q == p)
                    bad_shape(msg::EXPECTED_NUMBER);
                put(p, static_cast<size_t>(q - p) + next.n);
                advance(q + next.n);
                return;
            }
        }
        long_value(key, rule, next);
    }

    // Feeds [in_.pos, end) to the cutter of a value that is written, and
    // consumes what it took.
    void take(value_cutter& cutter, const char* end, bool final)
    {
        if (!keep_) {
            advance(end);
            return;
        }
        advance(cutter.feed(in_.pos, end, final));
        if (cutter.reference_too_long())
            bad_in_node(msg::EXPECTED_SHORT_REFERENCE);
    }

    // A value that may be over the limit, streamed through the cutter.
    void long_value(const char* key, rewrite_rule rule, literal_text next)
    {
        uint64_t line = line_;
        value_cutter cutter(options_.limit, each_, emit_out);
        // A quote within the value ends it for an XML reader; if the value
        // is cut, the reader's idea of the value and of what follows it
        // would change, so such a value is refused. Where the first one is:
        uint64_t quote_line = 0;
        std::string quote_found;
        for (;;) {
            const void* q = std::memchr(in_.pos, '\'', in_.avail());
            if (q == nullptr) {
                check(in_.pos, in_.end, rule);
                take(cutter, in_.end, in_.eof);
                if (!in_.ensure(in_.avail() + 1)) {
                    take(cutter, in_.end, true);
                    bad_shape(shown(next.s, next.n).c_str());
                }
                continue;
            }
            const char* quote = static_cast<const char*>(q);
            check(in_.pos, quote, rule);
            take(cutter, quote, true);
            if (!in_.ensure(next.n))
                bad_shape(shown(next.s, next.n).c_str());  // the input ends within the text after the value
            if (starts_with(next))
                break;
            check(in_.pos, in_.pos + 1, rule);
            if (quote_found.empty()) {
                in_.ensure(EXCERPT);
                quote_line = in_.line_at(in_.pos);
                quote_found = shown(in_.pos, std::min(in_.avail(), EXCERPT));
            }
            take(cutter, in_.pos + 1, true);
        }
        if (cutter.cut() && !quote_found.empty())
            bad_in_node(quote_line, msg::EXPECTED_NO_QUOTE, quote_found);
        if (keep_)
            cutter.finish();
        expect(next);
        report_cut(cutter, line, key);
    }

    void report_cut(const value_cutter& cutter, uint64_t line, const char* key)
    {
        if (!keep_ || !cutter.cut())
            return;
        ++counts_.cut;
        if (each_)
            std::fprintf(stderr, msg::CUT_VALUE, static_cast<unsigned long long>(line), node_name().c_str(), key,
                         cutter.weight_in(), cutter.weight_out(), unit_name(options_.limit.measure));
    }

    const run_options& options_;
    input_source& in_;
    const bool each_;    // the report of each repair
    uint64_t line_ = 1;  // the line of in_.pos, followed only with each_
    document_counts counts_;
    bool keep_ = true;  // the node in progress is written
    id_value id_;       // the id of the node in progress
};

}  // namespace

document_counts rewrite_document(input_source& in, const run_options& options)
{
    rewriter r(in, options);
    return r.run();
}

}  // namespace kelvarin::strict
