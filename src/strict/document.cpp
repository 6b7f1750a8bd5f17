#include "document.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "failure.h"
#include "input.h"
#include "messages.h"
#include "output.h"
#include "value_cutter.h"

namespace strict {

namespace {

// A piece of kelvarin's fixed text.
struct Lit {
    const char* s;
    size_t n;
};
template <size_t N>
constexpr Lit lit(const char (&s)[N])
{
    return {s, N - 1};
}

// The document as kelvarin writes it: the head, any number of elements
// spelled by these pieces around their values, the tail.
constexpr Lit HEAD = lit("<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kelvarin'>\n\n");
constexpr Lit NODE = lit("  <node id='");
constexpr Lit AFTER_ID = lit("' timestamp='");
constexpr Lit AFTER_TIMESTAMP = lit("' visible='true' version='1' lat='");
constexpr Lit AFTER_LAT = lit("' lon='");
constexpr Lit AFTER_LON = lit("'>\n\t  <tag k='text' v='");
constexpr Lit AFTER_TEXT = lit("' />\n\t  <tag k='type' v='");
constexpr Lit AFTER_TYPE = lit("' />\n\t  <tag k='last_changed' v='");
constexpr Lit AFTER_LAST_CHANGED = lit("' />\n\t  <tag k='date_created' v='");
constexpr Lit AFTER_DATE_CREATED = lit("' />\n\t  <tag k='nearby_place' v='");
constexpr Lit AFTER_NEARBY_PLACE = lit("' />\n  </node>\n\n");
constexpr Lit TAIL = lit("</osm>\n\n");

// The dump's date form, YYYY-MM-DD HH:MM:SS: D a digit, others as they are.
constexpr char DATE_FORM[] = "DDDD-DD-DD DD:DD:DD";
constexpr size_t DATE_LEN = sizeof DATE_FORM - 1;

// What kelvarin can write in a value, so that a value that holds anything
// else shows a document of another shape.
enum class Rule {
    number,   // id, lat, lon, type: a minus sign, digits, '.', 'e'
    escaped,  // text, nearby_place: anything but '<' (the escaping turns each into " ## ")
    any,      // the dates: written as the dump holds them
};

// The first byte in [p, end) that a value under the rule cannot hold.
const char* first_foreign(const char* p, const char* end, Rule rule)
{
    if (rule == Rule::escaped)
        return static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
    if (rule == Rule::number)
        for (; p < end; ++p)
            if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '.' || *p == 'e'))
                return p;
    return nullptr;
}

const char* expected_for(Rule rule)
{
    return rule == Rule::number ? msg::EXPECTED_NUMBER : msg::EXPECTED_ESCAPED;
}

// Bytes of the input shown after "found" in a message.
constexpr size_t EXCERPT = 24;

void emit_out(const char* p, size_t n)
{
    out_put(p, n);
}

// Bytes as a message shows them: printable ASCII as is, the rest escaped.
std::string shown(const char* p, size_t n)
{
    std::string s = "\"";
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        char hex[8];
        if (c == '\n')
            s += "\\n";
        else if (c == '\t')
            s += "\\t";
        else if (c == '"' || c == '\\')
            s += {'\\', static_cast<char>(c)};
        else if (c >= 0x20 && c < 0x7F)
            s += static_cast<char>(c);
        else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        }
    }
    return s + "\"";
}

class Rewriter {
public:
    Rewriter(Input& in, const Options& o) : options_(o), in_(in) {}

    Counts run()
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
            copy(TAIL);
            if (in_.ensure(1))
                bad_shape(msg::EXPECTED_END);
            out_element_end();
            return counts_;
        }
    }

private:
    bool starts_with(Lit l) const { return in_.avail() >= l.n && std::memcmp(in_.pos, l.s, l.n) == 0; }

    void copy(Lit l)
    {
        out_put(l.s, l.n);
        in_.pos += l.n;
    }

    void expect(Lit l, const char* what = nullptr)
    {
        in_.ensure(l.n);
        if (!starts_with(l))
            bad_shape(what ? what : shown(l.s, l.n).c_str());
        copy(l);
    }

    [[noreturn]] void bad_shape(const char* expected)
    {
        in_.ensure(EXCERPT);
        const char* at = in_.pos;
        std::string found = in_.avail() ? shown(at, std::min(in_.avail(), EXCERPT)) : msg::FOUND_END;
        fail(1, msg::BAD_SHAPE,
             static_cast<unsigned long long>(in_.line_at(at)), expected, found.c_str());
    }

    void node()
    {
        out_element_begin();
        copy(NODE);
        attribute_value(AFTER_ID, true);
        timestamp();
        attribute_value(AFTER_LAT, false);
        attribute_value(AFTER_LON, false);
        tag_value("text", Rule::escaped, AFTER_TEXT);
        tag_value("type", Rule::number, AFTER_TYPE);
        tag_value("last_changed", Rule::any, AFTER_LAST_CHANGED);
        tag_value("date_created", Rule::any, AFTER_DATE_CREATED);
        tag_value("nearby_place", Rule::escaped, AFTER_NEARBY_PLACE);
        out_element_end();
        ++counts_.nodes;
    }

    // Stops the run at the first byte of [p, end) that the rule excludes.
    void check(const char* p, const char* end, Rule rule)
    {
        if (const char* bad = first_foreign(p, end, rule)) {
            in_.pos = bad;
            bad_shape(expected_for(rule));
        }
    }

    // id, lat, lon: numbers, copied up to their quote, then the text after
    // them.
    void attribute_value(Lit next, bool is_id)
    {
        if (is_id)
            id_.clear();
        in_.ensure(1);
        if (in_.avail() && *in_.pos == '\'')
            bad_shape(msg::EXPECTED_NUMBER);
        for (;;) {
            const void* q = std::memchr(in_.pos, '\'', in_.avail());
            const char* end = q ? static_cast<const char*>(q) : in_.end;
            check(in_.pos, end, Rule::number);
            size_t n = static_cast<size_t>(end - in_.pos);
            if (is_id && id_.size() < EXCERPT)
                id_.append(in_.pos, std::min(n, EXCERPT - id_.size()));
            out_put(in_.pos, n);
            in_.pos = end;
            if (q || !in_.ensure(1))
                break;
        }
        expect(next);
    }

    void timestamp()
    {
        in_.ensure(DATE_LEN + AFTER_TIMESTAMP.n);
        const char* t = in_.pos;
        bool ok = in_.avail() >= DATE_LEN;
        for (size_t i = 0; ok && i < DATE_LEN; ++i)
            ok = DATE_FORM[i] == 'D' ? t[i] >= '0' && t[i] <= '9' : t[i] == DATE_FORM[i];
        if (!ok)
            bad_shape(msg::EXPECTED_TIMESTAMP);
        char iso[DATE_LEN + 1];
        std::memcpy(iso, t, DATE_LEN);
        iso[10] = 'T';
        iso[DATE_LEN] = 'Z';
        out_put(iso, sizeof iso);
        in_.pos += DATE_LEN;
        expect(AFTER_TIMESTAMP);
    }

    // A tag value and the text after it. The value ends at the first quote
    // followed by that text (an escaped value holds no '<', and the text
    // after every value does).
    void tag_value(const char* key, Rule rule, Lit next)
    {
        ++counts_.values;
        // Most values: the whole of it and the text after it are in the
        // buffer, and even undecoded it is within the limit.
        const char* p = in_.pos;
        const char* window = p + std::min(in_.avail(), options_.limit.max + 1);
        for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\'', static_cast<size_t>(window - q)))) != nullptr; ++q) {
            if (static_cast<size_t>(in_.end - q) < next.n)
                break;
            if (std::memcmp(q, next.s, next.n) == 0) {
                check(p, q, rule);
                if (rule == Rule::number && q == p)
                    bad_shape(msg::EXPECTED_NUMBER);
                out_put(p, static_cast<size_t>(q - p) + next.n);
                in_.pos = q + next.n;
                return;
            }
        }
        long_value(key, rule, next);
    }

    // A value that may be over the limit, streamed through the cutter.
    void long_value(const char* key, Rule rule, Lit next)
    {
        bool each = options_.report == Report::each;
        uint64_t line = each ? in_.line_at(in_.pos) : 0;
        ValueCutter cutter(options_.limit, each, emit_out);
        for (;;) {
            const void* q = std::memchr(in_.pos, '\'', in_.avail());
            if (q == nullptr) {
                check(in_.pos, in_.end, rule);
                in_.pos = cutter.feed(in_.pos, in_.end, in_.eof);
                if (!in_.ensure(in_.avail() + 1)) {
                    cutter.feed(in_.pos, in_.end, true);
                    in_.pos = in_.end;
                    bad_shape(shown(next.s, next.n).c_str());
                }
                continue;
            }
            const char* quote = static_cast<const char*>(q);
            check(in_.pos, quote, rule);
            cutter.feed(in_.pos, quote, true);
            in_.pos = quote;
            if (!in_.ensure(next.n))
                bad_shape(shown(next.s, next.n).c_str());  // the input ends within the text after the value
            if (starts_with(next))
                break;
            check(in_.pos, in_.pos + 1, rule);
            cutter.feed(in_.pos, in_.pos + 1, true);  // a quote within the value
            ++in_.pos;
        }
        cutter.finish();
        copy(next);
        if (cutter.cut()) {
            ++counts_.cut;
            if (each)
                std::fprintf(stderr, msg::CUT_VALUE,
                             static_cast<unsigned long long>(line), id_.c_str(), key, cutter.weight_in(),
                             cutter.weight_out(), unit_name(options_.limit.measure));
        }
    }

    const Options& options_;
    Input& in_;
    Counts counts_;
    std::string id_;  // the node's id, or its start, for the report
};

}  // namespace

Counts rewrite_document(Input& in, const Options& options)
{
    Rewriter r(in, options);
    return r.run();
}

}  // namespace strict
