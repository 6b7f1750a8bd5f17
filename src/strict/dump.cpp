#include "dump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../osm_document.h"
#include "dump_scan.h"
#include "excerpt.h"
#include "messages.h"
#include "output.h"
#include "sql_escape.h"
#include "tag_run.h"
#include "tag_text.h"
#include "utf8.h"
#include "value_rules.h"

namespace kelvarin::strict {

namespace {

// The columns that make a node, in the order of a dump without column list.
enum dump_field : int { ID, LON, LAT, TEXT, TYPE, LAST_CHANGED, DATE_CREATED, NEARBY_PLACE, FIELDS, IGNORED = -1 };

// A column's place among the cells of a row (IGNORED has none).
constexpr size_t cell_of(dump_field f)
{
    return static_cast<size_t>(f);
}

constexpr const char* FIELD_NAME[FIELDS] = {"id",   "lon",          "lat",          "text",
                                            "type", "last_changed", "date_created", "nearby_place"};

// The tags of a node, in the order they are written.
constexpr dump_field TAGS[] = {TEXT, TYPE, LAST_CHANGED, DATE_CREATED, NEARBY_PLACE};

// The text before each tag's value, with room to copy it in whole blocks.
struct tag_opening {
    char text[32];
    size_t len;
};
template <size_t N>
constexpr tag_opening opening(const char (&s)[N])
{
    static_assert(N - 1 <= 32, "room for the opening");
    tag_opening o{};
    for (size_t i = 0; i + 1 < N; ++i)
        o.text[i] = s[i];
    o.len = N - 1;
    return o;
}
constexpr tag_opening TAG_OPENING[FIELDS] = {
    {},
    {},
    {},
    opening(OSM_TAG "text" OSM_TAG_VALUE),
    opening(OSM_TAG "type" OSM_TAG_VALUE),
    opening(OSM_TAG "last_changed" OSM_TAG_VALUE),
    opening(OSM_TAG "date_created" OSM_TAG_VALUE),
    opening(OSM_TAG "nearby_place" OSM_TAG_VALUE),
};

// Bytes of id, lon and lat kept as they are read, for the quick checks and
// the messages; a longer number goes to its column's reader in pieces.
constexpr size_t NUMBER_KEPT = 256;

// Items of CREATE TABLE that are not columns.
constexpr const char* NOT_COLUMNS[] = {"PRIMARY",  "KEY",     "INDEX", "UNIQUE",  "CONSTRAINT",
                                       "FULLTEXT", "SPATIAL", "CHECK", "FOREIGN", "PERIOD"};

bool is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The bytes a blank or a comment may start with.
struct byte_set {
    bool of[256];
};
constexpr byte_set make_gap_start()
{
    byte_set set{};
    for (char c : {' ', '\t', '\n', '\r', '\f', '\v', '/', '#', '-'})
        set.of[static_cast<unsigned char>(c)] = true;
    return set;
}
constexpr byte_set GAP_START = make_gap_start();

bool is_word_byte(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c >= 0x80;
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool same_word(const std::string& a, const char* upper)
{
    size_t n = std::strlen(upper);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i])
            return false;
    }
    return true;
}

// The field a column name stands for (names compare in any case), or
// IGNORED.
dump_field field_named(const std::string& name)
{
    for (int f = 0; f < FIELDS; ++f) {
        const char* lower = FIELD_NAME[f];
        bool same = name.size() == std::strlen(lower);
        for (size_t i = 0; same && i < name.size(); ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == lower[i];
        }
        if (same)
            return static_cast<dump_field>(f);
    }
    return IGNORED;
}

// The fields of a row's values in their order: the default order, or what a
// column list or CREATE TABLE names.
using column_order = std::vector<dump_field>;

column_order default_columns()
{
    return {ID, LON, LAT, TEXT, TYPE, LAST_CHANGED, DATE_CREATED, NEARBY_PLACE};
}

// Where a statement cannot be read.
struct dump_error {
    dump_failure failure;
};

// One value of the row in hand.
struct row_cell {
    explicit row_cell(value_limit limit) : tag(limit) {}
    bool present = false;  // not NULL (nor missing from the column list)
    bool numeric = false;  // id, lon, lat: kept as decoded bytes, not as a tag
    tag_text tag;          // the text, type and date columns
    char number[NUMBER_KEPT];
    size_t number_len = 0;
    // A number longer than NUMBER_KEPT bytes is read in pieces as it
    // arrives, by the reader of its column.
    bool number_too_long = false;
    bool is_id = false;
    id_reading id_reader;
    coordinate_reading coordinate_reader;
    uint64_t line = 0;  // where the value starts (for -v)
};

// The node element of a row, spelled once for the two sinks below: one
// that copies it into room reserved for the whole element, and one for an
// element larger than the output buffer.
struct node_parts {
    const plain_decimal& id;
    const char* iso;  // the timestamp, or nullptr for none
    const plain_decimal& lat;
    const plain_decimal& lon;
    const std::vector<row_cell>& cells;

    template <class Sink>
    void emit(Sink& k) const
    {
        k.lit(OSM_NODE);
        k.put(id.text, id.len);
        if (iso) {
            k.lit(OSM_TIMESTAMP);
            k.put(iso, ISO_TIMESTAMP_LEN);
        }
        k.lit(OSM_LAT);
        k.put(lat.text, lat.len);
        k.lit(OSM_LON);
        k.put(lon.text, lon.len);
        k.lit(OSM_NODE_BODY);
        for (dump_field f : TAGS) {
            const row_cell& c = cells[cell_of(f)];
            if (!c.present || c.tag.empty())
                continue;
            k.put(TAG_OPENING[f].text, TAG_OPENING[f].len);
            k.put_text(c.tag.data(), c.tag.size());
            k.lit(OSM_TAG_END);
        }
        k.lit(OSM_NODE_END);
    }
};

// The most a node element takes besides its tags' texts.
constexpr size_t NODE_MOST_BUT_TAG_TEXTS = sizeof OSM_NODE + sizeof OSM_TIMESTAMP + ISO_TIMESTAMP_LEN + sizeof OSM_LAT +
                                           sizeof OSM_LON + sizeof OSM_NODE_BODY + sizeof OSM_NODE_END +
                                           3 * sizeof plain_decimal::text +
                                           FIELDS * (sizeof tag_opening::text + sizeof OSM_TAG_END);

// Into room with simd::PAD bytes to spare; every value it copies has at
// least 32 readable bytes after its start and simd::PAD after its end, so it
// goes in whole blocks.
struct copy_sink {
    char* o;
    template <size_t N>
    void lit(const char (&s)[N])
    {
        std::memcpy(o, s, N - 1);
        o += N - 1;
    }
    void put(const char* p, size_t len)
    {
        o = simd::copy::run<simd::baseline>(simd::padded_out{o}, simd::padded{p}, len);
    }
    // A tag's text, which has simd::PAD readable bytes after it.
    void put_text(const char* p, size_t len) { o = copy_lines(o, p, len); }
};

struct put_sink {
    template <size_t N>
    void lit(const char (&s)[N])
    {
        out_put(s, N - 1);
    }
    void put(const char* p, size_t len) { out_put(p, len); }
    void put_text(const char* p, size_t len) { out_put(p, len); }
};

class dump_reader {
public:
    dump_reader(input_source& in, const run_options& options, dump_counts& counts)
        : in_(in), options_(options), counts_(counts), table_columns_(default_columns())
    {
        for (int f = 0; f < FIELDS; ++f) {
            cells_.emplace_back(options.limit);
            cells_.back().numeric = f == ID || f == LON || f == LAT;
            cells_.back().is_id = f == ID;
            if (f == LAST_CHANGED)
                cells_.back().tag.keep_head();
        }
    }

    // Reads a stretch that starts in `context` and ends where `bounds`
    // says (see read_dump_stretch).
    dump_reader(input_source& in, const run_options& options, dump_counts& counts, const statement_context& context,
                stretch_bounds& bounds)
        : dump_reader(in, options, counts)
    {
        delimiter_ = context.delimiter;
        table_columns_.clear();
        for (int f : context.columns)
            table_columns_.push_back(static_cast<dump_field>(f));
        seen_bugs_ = context.seen_bugs;
        bounds_ = &bounds;
    }

    // The line where run() stopped, when it stopped where the next stretch
    // starts.
    uint64_t stop_line() const { return stop_line_; }

    // true: stopped where the next stretch starts.
    bool run(bool first = true)
    {
        if (first)
            refuse_compressed();
        for (;;) {
            skip_gaps();
            if (bounds_ && in_.offset_at(in_.pos) >= bounds_->watch &&
                bounds_->reached(in_.offset_at(in_.pos), context())) {
                stop_line_ = in_.line_at(in_.pos);
                return true;
            }
            if (peek() < 0)
                break;
            if (at_delimiter()) {
                in_.pos += delimiter_.size();
                continue;
            }
            statement();
        }
        if (statements_ > 0 && !seen_bugs_)
            fail_here("an INSERT into `bugs`", msg::HINT_OTHER_TABLE);
        return false;
    }

    statement_context context() const
    {
        statement_context c;
        c.delimiter = delimiter_;
        for (dump_field f : table_columns_)
            c.columns.push_back(f);
        c.seen_bugs = seen_bugs_;
        return c;
    }

private:
    // ---- bytes -------------------------------------------------------------

    // The byte k places ahead, or -1 past the end of input.
    KELVARIN_INLINE int peek(size_t k = 0)
    {
        if (in_.avail() <= k && !in_.ensure(k + 1))
            return -1;
        return static_cast<unsigned char>(in_.pos[k]);
    }

    [[noreturn]] void fail_here(const char* expected, const char* hint = "")
    {
        in_.ensure(EXCERPT);
        if (in_.avail() == 0 && *hint == '\0')
            hint = msg::HINT_CUT_OFF;
        dump_failure f;
        f.found = in_.avail() ? shown(in_.pos, std::min(in_.avail(), EXCERPT)) : msg::FOUND_END;
        f.line = in_.line_at(in_.pos);
        f.column = in_.column_at(in_.pos);
        f.expected = expected;
        f.hint = hint;
        throw dump_error{f};
    }

    void refuse_compressed()
    {
        static const struct {
            const char* magic;
            const char* format;
            const char* tool;
            const char* suffix;
        } formats[] = {{"\x1F\x8B", "gzip", "zcat", "gz"},
                       {"BZh", "bzip2", "bzcat", "bz2"},
                       {"\xFD"
                        "7zXZ",
                        "xz", "xzcat", "xz"},
                       {"\x28\xB5\x2F\xFD", "zstd", "zstdcat", "zst"}};
        for (const auto& f : formats) {
            size_t n = std::strlen(f.magic);
            if (in_.ensure(n) && std::memcmp(in_.pos, f.magic, n) == 0) {
                char hint[160];
                std::snprintf(hint, sizeof hint, msg::HINT_COMPRESSED, f.format, f.tool, f.suffix);
                fail_here("an SQL statement", hint);
            }
        }
    }

    // Blanks and comments: what may stand between any two tokens. Between
    // the values of a row there is mostly nothing to skip.
    KELVARIN_INLINE void skip_gaps()
    {
        if (in_.pos < in_.end && !GAP_START.of[static_cast<unsigned char>(*in_.pos)])
            return;
        skip_some_gaps();
    }

    __attribute__((noinline)) void skip_some_gaps()
    {
        for (;;) {
            int c = peek();
            if (is_blank(c)) {
                ++in_.pos;
            } else if (c == '/' && peek(1) == '*') {
                skip_block_comment();
            } else if (line_comment_starts()) {
                skip_line();
            } else {
                return;
            }
        }
    }

    // '#', or "--" and a blank or control byte (or the end), as the server
    // takes them: a comment to the end of the line.
    bool line_comment_starts()
    {
        int c = peek();
        if (c == '#')
            return true;
        if (c != '-' || peek(1) != '-')
            return false;
        int after = peek(2);
        return after <= ' ' || after == 0x7F;
    }

    void skip_line()
    {
        for (;;) {
            const void* lf = std::memchr(in_.pos, '\n', in_.avail());
            if (lf) {
                in_.pos = static_cast<const char*>(lf) + 1;
                return;
            }
            in_.pos = in_.end;
            if (!in_.ensure(1))
                return;
        }
    }

    void skip_block_comment()
    {
        in_.pos += 2;
        for (;;) {
            if (!in_.ensure(2)) {
                in_.pos = in_.end;
                fail_here("the end of the comment (*/)", msg::HINT_CUT_OFF);
            }
            const char* star = static_cast<const char*>(std::memchr(in_.pos, '*', in_.avail() - 1));
            if (star == nullptr) {
                in_.pos = in_.end - 1;
                in_.ensure(in_.avail() + 1);
                continue;
            }
            in_.pos = star + 1;
            if (*in_.pos == '/') {
                ++in_.pos;
                return;
            }
        }
    }

    bool at_delimiter()
    {
        size_t n = delimiter_.size();
        return in_.ensure(n) && std::memcmp(in_.pos, delimiter_.data(), n) == 0;
    }

    // A word of letters, digits and underscores, if one starts here.
    std::string bare_word()
    {
        std::string w;
        for (int c; (c = peek()) >= 0 && is_word_byte(c); ++in_.pos)
            w += static_cast<char>(c);
        return w;
    }

    // Consumes the keyword (given in capitals) if it stands here as a whole
    // word, in any case.
    bool keyword(const char* upper)
    {
        size_t n = std::strlen(upper);
        if (!in_.ensure(n))
            return false;
        for (size_t i = 0; i < n; ++i) {
            char c = in_.pos[i];
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            if (c != upper[i])
                return false;
        }
        if (is_word_byte(peek(n)))
            return false;
        in_.pos += n;
        return true;
    }

    // An identifier, `quoted`, "quoted" (as the dump tool writes names for
    // ANSI mode) or bare; empty when none stands here.
    std::string identifier()
    {
        int quote = peek();
        if (quote != '`' && quote != '"')
            return bare_word();
        ++in_.pos;
        std::string name;
        for (;;) {
            int c = peek();
            if (c < 0)
                fail_here("the closing quote of the name", msg::HINT_CUT_OFF);
            ++in_.pos;
            if (c == quote) {
                if (peek() != quote)
                    return name;
                ++in_.pos;
            }
            name += static_cast<char>(c);
        }
    }

    // A table name, perhaps after its database's: the last part.
    std::string table_name()
    {
        std::string name = identifier();
        while (!name.empty() && peek() == '.') {
            ++in_.pos;
            name = identifier();
        }
        return name;
    }

    // ---- statements ----------------------------------------------------------

    void statement()
    {
        ++statements_;
        if (repeated_head())
            return rows(head_columns_);
        // A head that lies in the data at hand can be remembered (see
        // repeated_head). No more is asked for: a slow producer's rows come
        // through as they arrive.
        statement_head head{in_.pos, in_.moves()};
        if (keyword("INSERT") || keyword("REPLACE"))
            insert_statement(head);
        else if (keyword("CREATE"))
            create_statement();
        else if (keyword("DELIMITER"))
            delimiter_statement();
        else
            skip_statement();
    }

    // To the end of the statement, over strings, names and comments.
    void skip_statement()
    {
        for (;;) {
            const char* p = skip_plain_statement(in_.pos, in_.end, delimiter_[0]);
            in_.pos = p;
            if (p == in_.end) {
                if (!in_.ensure(1))
                    fail_here("the end of the statement", msg::HINT_CUT_OFF);
                continue;
            }
            int c = static_cast<unsigned char>(*p);
            if (c == '\'' || c == '"') {
                string_value(static_cast<char>(c), nullptr);
            } else if (c == '`') {
                identifier();
            } else if ((c == '/' && peek(1) == '*') || line_comment_starts()) {
                skip_gaps();
            } else if (at_delimiter()) {
                in_.pos += delimiter_.size();
                return;
            } else {
                ++in_.pos;
            }
        }
    }

    // DELIMITER and the new terminator, to the end of its line.
    void delimiter_statement()
    {
        while (peek() == ' ' || peek() == '\t')
            ++in_.pos;
        std::string d;
        for (int c; (c = peek()) >= 0 && !is_blank(c); ++in_.pos)
            d += static_cast<char>(c);
        if (d.empty())
            fail_here("the new statement terminator after DELIMITER");
        delimiter_ = d;
        head_text_.clear();
        skip_line();
        context_changed();
    }

    // CREATE TABLE `bugs` names the columns of the INSERTs that follow.
    void create_statement()
    {
        head_text_.clear();
        skip_gaps();
        if (keyword("OR")) {
            skip_gaps();
            keyword("REPLACE");
            skip_gaps();
        }
        keyword("TEMPORARY");
        skip_gaps();
        if (!keyword("TABLE"))
            return skip_statement();
        skip_gaps();
        if (keyword("IF")) {
            skip_gaps();
            keyword("NOT");
            skip_gaps();
            keyword("EXISTS");
            skip_gaps();
        }
        if (table_name() != "bugs")
            return skip_statement();
        seen_bugs_ = true;
        skip_gaps();
        if (peek() != '(') {
            // LIKE another table, or AS SELECT: the columns are not said here.
            table_columns_ = default_columns();
            skip_statement();
            return context_changed();
        }
        ++in_.pos;
        column_order columns;
        for (;;) {
            skip_gaps();
            if (peek() == '`' || peek() == '"') {
                columns.push_back(field_named(identifier()));
            } else {
                std::string w = bare_word();
                bool column = !w.empty();
                for (const char* k : NOT_COLUMNS)
                    column = column && !same_word(w, k);
                if (column)
                    columns.push_back(field_named(w));
            }
            if (!skip_to_item_end())
                break;
        }
        table_columns_ = columns;
        skip_statement();
        context_changed();
    }

    void context_changed()
    {
        if (bounds_)
            bounds_->context_changed(context());
    }

    // The rest of an item of CREATE TABLE: true after its comma, false after
    // the closing parenthesis of the list.
    bool skip_to_item_end()
    {
        int depth = 0;
        for (;;) {
            skip_gaps();
            int c = peek();
            if (c < 0)
                fail_here("the end of the column list", msg::HINT_CUT_OFF);
            if (at_delimiter())
                fail_here("')' to close the column list before the end of the statement");
            if (c == '\'' || c == '"') {
                string_value(static_cast<char>(c), nullptr);
                continue;
            }
            if (c == '`') {
                identifier();
                continue;
            }
            ++in_.pos;
            if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (depth-- == 0)
                    return false;
            } else if (c == ',' && depth == 0) {
                return true;
            }
        }
    }

    // Where a statement starts, while the bytes stay in place.
    struct statement_head {
        const char* start;
        uint64_t moves;
    };

    // A dump of one row a statement repeats the head of the INSERT before
    // each row: when its bytes are those of the last head into `bugs` that
    // was remembered, that head's reading is taken again. What a head says
    // depends on nothing but its bytes, the terminator and, without a
    // column list, the last CREATE TABLE; those two forget it.
    bool repeated_head()
    {
        size_t n = head_text_.size();
        if (n == 0 || !in_.ensure(n) || std::memcmp(in_.pos, head_text_.data(), n) != 0)
            return false;
        in_.pos += n;
        return true;
    }

    void remember_head(statement_head head, const column_order& columns)
    {
        if (in_.moves() != head.moves) {
            head_text_.clear();
            return;
        }
        head_text_.assign(head.start, static_cast<size_t>(in_.pos - head.start));
        head_columns_ = columns;
    }

    void insert_statement(statement_head head)
    {
        skip_gaps();
        while (keyword("LOW_PRIORITY") || keyword("DELAYED") || keyword("HIGH_PRIORITY") || keyword("IGNORE"))
            skip_gaps();
        if (keyword("INTO"))
            skip_gaps();
        if (table_name() != "bugs")
            return skip_statement();
        seen_bugs_ = true;
        skip_gaps();
        const column_order& columns = peek() == '(' ? listed_columns() : table_columns_;
        for (dump_field required : {ID, LON, LAT}) {
            bool found = false;
            for (dump_field f : columns)
                found = found || f == required;
            if (!found) {
                std::string what = std::string("a column `") + FIELD_NAME[required] + "` in the column list";
                fail_here(what.c_str(), msg::HINT_COLUMNS);
            }
        }
        skip_gaps();
        if (!keyword("VALUES") && !keyword("VALUE"))
            fail_here("VALUES");
        skip_gaps();
        remember_head(head, columns);
        rows(columns);
    }

    // The rows of an INSERT, to the end of the statement.
    void rows(const column_order& columns)
    {
        for (;;) {
            skip_gaps();
            if (peek() != '(')
                fail_here("'(' and a row");
            row(columns);
            skip_gaps();
            if (peek() == ',') {
                ++in_.pos;
                continue;
            }
            if (at_delimiter()) {
                in_.pos += delimiter_.size();
                return;
            }
            fail_here(("',' and a row, or the end of the statement (" + delimiter_ + ")").c_str());
        }
    }

    // The statement's column list. A dump of one row a statement repeats
    // the same list in every statement: when its bytes are those of the
    // list before, that list's reading is taken again.
    const column_order& listed_columns()
    {
        size_t n = last_list_text_.size();
        if (n > 0 && in_.ensure(n) && std::memcmp(in_.pos, last_list_text_.data(), n) == 0) {
            in_.pos += n;
            return last_list_;
        }
        // Lists of any length are read; only one that lies within the data
        // at hand, so that no read moves it, is remembered.
        const char* start = in_.pos;
        uint64_t moves = in_.moves();
        last_list_ = column_list();
        if (in_.moves() == moves)
            last_list_text_.assign(start, static_cast<size_t>(in_.pos - start));
        else
            last_list_text_.clear();
        return last_list_;
    }

    column_order column_list()
    {
        ++in_.pos;
        column_order columns;
        for (;;) {
            skip_gaps();
            std::string name = identifier();
            if (name.empty())
                fail_here("a column name");
            columns.push_back(field_named(name));
            skip_gaps();
            int c = peek();
            ++in_.pos;
            if (c == ')')
                return columns;
            if (c != ',') {
                --in_.pos;
                fail_here("',' or ')' in the column list");
            }
        }
    }

    // ---- rows and values -----------------------------------------------------

    void row(const column_order& columns)
    {
        uint64_t line = each() ? in_.line_at(in_.pos) : 0;
        ++in_.pos;
        for (row_cell& c : cells_)
            c.present = false;
        // The first columns each get a call site of their own: the
        // branches on a value's kind are then each column's own, and
        // predicted as such.
        size_t k = 0;
        bool more = next_value(columns, k++);
        more = more && next_value(columns, k++);
        more = more && next_value(columns, k++);
        more = more && next_value(columns, k++);
        more = more && next_value(columns, k++);
        more = more && next_value(columns, k++);
        more = more && next_value(columns, k++);
        more = more && next_value(columns, k++);
        while (more)
            more = next_value(columns, k++);
        write_row(line);
    }

    // The value of column k and what follows it: true after a comma, false
    // after the row's closing parenthesis.
    KELVARIN_INLINE bool next_value(const column_order& columns, size_t k)
    {
        skip_gaps();
        if (k == columns.size()) {
            fail_here(k == 1 ? "')' after the row's one value"
                             : ("')' after the row's " + std::to_string(k) + " values, one for each column").c_str());
        }
        value(columns[k]);
        skip_gaps();
        int c = peek();
        if (c == ',') {
            ++in_.pos;
            return true;
        }
        if (c != ')')
            fail_here("',' or ')' after a value");
        if (k + 1 < columns.size())
            fail_here(("',' and the value of the next column (the row has " + std::to_string(k + 1) + " of " +
                       std::to_string(columns.size()) + ")")
                          .c_str());
        ++in_.pos;
        return false;
    }

    KELVARIN_INLINE void value(dump_field f)
    {
        row_cell* cell = f == IGNORED ? nullptr : &cells_[cell_of(f)];
        if (cell) {
            cell->present = true;
            cell->tag.clear();
            cell->number_len = 0;
            cell->number_too_long = false;
            if (each())
                cell->line = in_.line_at(in_.pos);
        }
        int c = peek();
        if (c == '\'' || c == '"') {
            if (cell && !cell->numeric) {
                // Most tag strings end at the first stop of the scan.
                const char* p = tag_run_(in_.pos + 1, in_.end, static_cast<char>(c), cell->tag);
                in_.pos = p;
                if (p + 1 < in_.end && *p == c && p[1] != c) {
                    ++in_.pos;
                    return;
                }
                return string_rest(static_cast<char>(c), cell);
            }
            return string_value(static_cast<char>(c), cell);
        }
        if (c == '_') {
            // A character set introducer (_binary, _utf8mb4) before a string.
            bare_word();
            skip_gaps();
            c = peek();
            if (c == '\'' || c == '"')
                return string_value(static_cast<char>(c), cell);
            fail_here("a string after the character set introducer");
        }
        if (c == '0' && (peek(1) == 'x' || peek(1) == 'X'))
            fail_here("a value", msg::HINT_HEX);
        if (is_digit(c) || c == '-' || c == '+' || c == '.')
            return number_value(cell);
        if (keyword("NULL")) {
            if (cell)
                cell->present = false;
            return;
        }
        fail_here("a value (a number, a string or NULL)");
    }

    // A number as the server prints it: a sign, digits with a point, an
    // exponent. Kept as its text.
    KELVARIN_INLINE void number_value(row_cell* cell)
    {
        number_extent n = number_end(in_.pos, in_.end);
        if (n.end == in_.end && !in_.eof)
            return long_number_value(cell);  // it may go on past the data read
        if (!n.valid || (n.end < in_.end && (is_word_byte(static_cast<unsigned char>(*n.end)) || *n.end == '.')))
            fail_here("a number");
        if (cell)
            put_plain(*cell, in_.pos, static_cast<size_t>(n.end - in_.pos));
        in_.pos = n.end;
    }

    // The same, a byte at a time across reads: for a number that reaches
    // the end of the data read, of any length.
    __attribute__((noinline)) void long_number_value(row_cell* cell)
    {
        auto take = [&]() {
            char c = static_cast<char>(peek());
            if (cell)
                put_plain(*cell, &c, 1);
            ++in_.pos;
        };
        auto digits = [&]() {
            bool any = false;
            for (; is_digit(peek()); any = true)
                take();
            return any;
        };
        if (peek() == '-' || peek() == '+')
            take();
        bool mantissa = digits();
        if (peek() == '.') {
            take();
            mantissa = digits() || mantissa;
        }
        bool valid = mantissa;
        if (valid && (peek() == 'e' || peek() == 'E')) {
            take();
            if (peek() == '-' || peek() == '+')
                take();
            valid = digits();
        }
        if (!valid || is_word_byte(peek()) || peek() == '.')
            fail_here("a number");
    }

    struct number_extent {
        const char* end;
        bool valid;
    };

    // Where the number at p ends, and whether it has the form
    // [+-]?(digits[.digits*]|.digits)([eE][+-]?digits)?.
    KELVARIN_INLINE static number_extent number_end(const char* p, const char* end)  // p, end: in the input
    {
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        // Most numbers are digits with at most one point, all in one
        // block; the end marker (0) ends a block's run at the end at the
        // latest.
        simd::baseline block = simd::baseline::load(p);
        uint32_t digits = block.digits(), points = block.eq('.');
        uint32_t other = ~(digits | points) & simd::block_bits<simd::baseline>();
        if (other) {
            size_t len = static_cast<size_t>(__builtin_ctz(other));
            uint32_t in = simd::below(len);
            uint32_t point = points & in;
            if ((digits & in) && (point & (point - 1)) == 0 && p[len] != 'e' && p[len] != 'E')
                return {p + len, true};
        }
        const char* integer = p;
        p = digit_run_end(p, end);
        bool mantissa = p > integer;
        if (p < end && *p == '.') {
            const char* fraction = ++p;
            p = digit_run_end(p, end);
            mantissa = mantissa || p > fraction;
        }
        if (!mantissa)
            return {p, false};
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '-' || *p == '+'))
                ++p;
            const char* exponent = p;
            p = digit_run_end(p, end);
            if (p == exponent)
                return {p, false};
        }
        return {p, true};
    }

    // The end of the digits from p on, found a block at a time (the input is
    // padded; what lies past its end does not count).
    KELVARIN_INLINE static const char* digit_run_end(const char* p, const char* end)
    {
        return std::min(simd::skip_digits::run<simd::baseline>(simd::padded{p}), end);
    }

    static void put_number_bytes(row_cell& cell, const char* p, size_t n)
    {
        if (!cell.number_too_long) {
            size_t room = NUMBER_KEPT - cell.number_len;
            if (n <= room) {
                std::memcpy(cell.number + cell.number_len, p, n);
                cell.number_len += n;
                return;
            }
            // Too long to keep: what was kept goes to a new reader first.
            cell.number_too_long = true;
            cell.id_reader = id_reading();
            cell.coordinate_reader = coordinate_reading();
            feed_number(cell, cell.number, cell.number_len);
        }
        feed_number(cell, p, n);
    }

    static void feed_number(row_cell& cell, const char* p, size_t n)
    {
        if (cell.is_id)
            cell.id_reader.feed(p, n);
        else
            cell.coordinate_reader.feed(p, n);
    }

    // Bytes that stand for themselves in a tag.
    static void put_plain(row_cell& cell, const char* p, size_t n)
    {
        if (cell.numeric)
            put_number_bytes(cell, p, n);
        else
            cell.tag.put_plain(p, n);
    }

    // A quoted string, decoded; into the cell, or skipped when it has none.
    void string_value(char quote, row_cell* cell)
    {
        ++in_.pos;
        string_rest(quote, cell);
    }

    // The string from the input on, after its opening quote.
    void string_rest(char quote, row_cell* cell)
    {
        for (;;) {
            const char* run = in_.pos;
            const char* p;
            if (cell == nullptr || cell->numeric) {
                p = scan_string_end(run, in_.end, quote);
                if (cell && p > run)
                    put_number_bytes(*cell, run, static_cast<size_t>(p - run));
            } else {
                p = tag_run_(run, in_.end, quote, cell->tag);
            }
            in_.pos = p;
            if (p == in_.end) {
                if (!in_.ensure(1))
                    fail_here("the closing quote of the string", msg::HINT_CUT_OFF);
                continue;
            }
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == static_cast<unsigned char>(quote)) {
                if (peek(1) != quote) {
                    ++in_.pos;
                    return;
                }
                in_.pos += 2;  // a doubled quote stands for one
                if (cell)
                    ascii_byte(*cell, quote);
            } else if (c == '\\') {
                int e = peek(1);
                if (e < 0) {
                    in_.pos = in_.end;
                    fail_here("the closing quote of the string", msg::HINT_CUT_OFF);
                }
                if (e >= 0x80) {
                    // It stands for that byte, which belongs to a character.
                    if (cell && !cell->numeric) {
                        multibyte(*cell);
                        continue;
                    }
                    ++in_.pos;
                    continue;
                }
                in_.pos += 2;
                if (cell)
                    escaped_byte(*cell, static_cast<char>(e));
            } else if (cell == nullptr) {
                ++in_.pos;  // (a skipped string stops only at quotes and backslashes)
            } else if (c < 0x80) {
                ++in_.pos;
                ascii_byte(*cell, static_cast<char>(c));
            } else {
                // A character cut by the end of the data read, or not
                // well-formed, or with an escaped byte.
                multibyte(*cell);
            }
        }
    }

    // The character whose first byte is at the input, a byte of 0x80 or
    // more, possibly escaped: a backslash before such a byte stands for it,
    // so the character's bytes are gathered as decoded. Taken whole when
    // well-formed, else its maximal subpart is replaced.
    void multibyte(row_cell& cell)
    {
        unsigned char bytes[4];
        size_t consumed[4];  // input bytes up to and with each decoded one
        size_t k = 0, at = 0;
        // The bytes are asked for one at a time, never past the one after
        // the character: a slow producer's row comes through at once.
        while (k < 4 && in_.ensure(at + 1)) {
            auto b = static_cast<unsigned char>(in_.pos[at]);
            size_t len = 1;
            if (b == '\\' && in_.ensure(at + 2) && static_cast<unsigned char>(in_.pos[at + 1]) >= 0x80) {
                b = static_cast<unsigned char>(in_.pos[at + 1]);
                len = 2;
            } else if (b < 0x80) {
                break;
            }
            bytes[k] = b;
            at += len;
            consumed[k++] = at;
        }
        utf8_step_result step = utf8_step(bytes, k);
        character(cell, reinterpret_cast<const char*>(bytes), step);
        in_.pos += consumed[step.len - 1];
    }

    // What a backslash and the byte after it stand for.
    static void escaped_byte(row_cell& cell, char e)
    {
        decoded_escape decoded = sql_escape(e);
        if (decoded.len == 1)
            ascii_byte(cell, decoded.bytes[0]);
        else
            put_plain(cell, decoded.bytes, decoded.len);
    }

    // One ASCII byte of the value.
    static void ascii_byte(row_cell& cell, char c)
    {
        if (cell.numeric)
            put_number_bytes(cell, &c, 1);
        else
            cell.tag.put_ascii(static_cast<unsigned char>(c));
    }

    static void character(row_cell& cell, const char* p, utf8_step_result s)
    {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        if (cell.numeric)
            put_number_bytes(cell, p, s.len);
        else if (s.valid && !xml_noncharacter(u, s.len))
            cell.tag.put_plain(p, s.len);
        else
            cell.tag.put_replacement();
    }

    // ---- the node -------------------------------------------------------------

    bool each() const { return options_.report == report_level::each; }

    void left_out(uint64_t line, dump_field f, const char* reason)
    {
        ++counts_.rows_left_out;
        if (!each())
            return;
        const row_cell& c = cells_[cell_of(f)];
        std::string value = !c.present ? "NULL" : shown(c.number, std::min(c.number_len, EXCERPT));
        std::fprintf(stderr, msg::ROW_LEFT_OUT, static_cast<unsigned long long>(line), FIELD_NAME[f], value.c_str(),
                     reason);
    }

    // Reads a coordinate into `out`; false (the row left out) when it is not
    // one.
    bool coordinate(uint64_t line, dump_field f, unsigned bound, plain_decimal& out, bool& shortened)
    {
        const row_cell& c = cells_[cell_of(f)];
        coordinate_kind r = coordinate_kind::not_a_number;
        if (c.present)
            r = c.number_too_long ? c.coordinate_reader.finish(bound, out)
                                  : plain_coordinate(c.number, c.number_len, bound, out);
        if (r == coordinate_kind::ok || r == coordinate_kind::shortened) {
            shortened = r == coordinate_kind::shortened;
            return true;
        }
        left_out(line, f, r == coordinate_kind::off_the_globe ? msg::OFF_THE_GLOBE : msg::NOT_A_COORDINATE);
        return false;
    }

    void write_row(uint64_t line)
    {
        const row_cell& id_cell = cells_[ID];
        plain_decimal id, lat, lon;
        bool id_ok = id_cell.present && (id_cell.number_too_long ? id_cell.id_reader.finish(id)
                                                                 : positive_id(id_cell.number, id_cell.number_len, id));
        if (!id_ok) {
            left_out(line, ID, msg::NOT_POSITIVE_ID);
            return;
        }
        bool lat_shortened = false, lon_shortened = false;
        if (!coordinate(line, LAT, 90, lat, lat_shortened) || !coordinate(line, LON, 180, lon, lon_shortened))
            return;
        const row_cell& changed = cells_[LAST_CHANGED];
        char iso[simd::PAD];  // room to copy it in whole blocks
        bool timestamp = changed.present && changed.tag.head_is_all() &&
                         iso_timestamp(changed.tag.head(), changed.tag.head_size(), iso);

        node_parts node{id, timestamp ? iso : nullptr, lat, lon, cells_};
        out_element_begin();
        // Room for the element at its largest: no pass to measure it.
        size_t most = NODE_MOST_BUT_TAG_TEXTS;
        for (dump_field f : TAGS)
            most += cells_[cell_of(f)].tag.size();  // (a value left out counts too: only more room)
        if (char* o = out_room(most + simd::PAD)) {
            copy_sink copy{o};
            node.emit(copy);
            out_advance(copy.o);
        } else {
            put_sink put;
            node.emit(put);
        }
        out_element_end();

        ++counts_.rows_written;
        count_repairs(line, id, lat_shortened, lon_shortened);
    }

    void count_repairs(uint64_t line, const plain_decimal& id, bool lat_shortened, bool lon_shortened)
    {
        std::string node = each() ? std::string(id.text, id.len) : std::string();  // for the messages
        for (dump_field f : {LAT, LON}) {
            if (f == LAT ? !lat_shortened : !lon_shortened)
                continue;
            ++counts_.values_cut;
            if (each())
                std::fprintf(stderr, msg::COORDINATE_SHORTENED, static_cast<unsigned long long>(line), node.c_str(),
                             FIELD_NAME[f]);
        }
        for (dump_field f : TAGS) {
            const row_cell& c = cells_[cell_of(f)];
            if (!c.present)
                continue;
            counts_.chars_replaced += c.tag.replaced();
            if (c.tag.replaced() && each())
                std::fprintf(stderr, msg::VALUE_REPLACED, static_cast<unsigned long long>(c.line), node.c_str(),
                             FIELD_NAME[f], static_cast<unsigned long long>(c.tag.replaced()));
            if (!c.tag.cut())
                continue;
            ++counts_.values_cut;
            if (each())
                std::fprintf(stderr, msg::CUT_VALUE, static_cast<unsigned long long>(c.line), node.c_str(),
                             FIELD_NAME[f], c.tag.weight_in(), c.tag.weight_out(), unit_name(options_.limit.measure));
        }
    }

    input_source& in_;
    const tag_run_function tag_run_ = tag_run();
    const run_options& options_;
    dump_counts& counts_;
    std::vector<row_cell> cells_;
    column_order table_columns_;   // from the last CREATE TABLE `bugs`, or the default
    column_order last_list_;       // the last column list read ...
    std::string last_list_text_;   // ... and its bytes, when it is remembered
    std::string delimiter_ = ";";  // what ends a statement
    std::string head_text_;        // the last INSERT head into `bugs` remembered ...
    column_order head_columns_;    // ... and the columns it names
    uint64_t statements_ = 0;
    bool seen_bugs_ = false;            // a CREATE TABLE or INSERT of `bugs`
    stretch_bounds* bounds_ = nullptr;  // where the stretch read ends, when it is not the whole dump
    uint64_t stop_line_ = 0;            // the line run() stopped on, where the next stretch starts
};

}  // namespace

std::string dump_failure::message(uint64_t lines_before) const
{
    auto at = static_cast<unsigned long long>(lines_before) + line;
    auto col = static_cast<unsigned long long>(column);
    int n = std::snprintf(nullptr, 0, msg::DUMP_BAD, at, col, expected.c_str(), found.c_str(), hint.c_str());
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(&text[0], text.size(), msg::DUMP_BAD, at, col, expected.c_str(), found.c_str(), hint.c_str());
    text.pop_back();
    return text;
}

statement_context usual_context()
{
    statement_context c;
    c.delimiter = ";";
    for (dump_field f : default_columns())
        c.columns.push_back(f);
    c.seen_bugs = true;
    return c;
}

stretch_end read_dump_stretch(input_source& in, const run_options& options, dump_counts& counts,
                              const statement_context& context, bool first, stretch_bounds& bounds)
{
    stretch_end end;
    try {
        dump_reader reader(in, options, counts, context, bounds);
        end.at_next = reader.run(first);
        end.lines = reader.stop_line() - 1;
    } catch (const dump_error& e) {
        end.failed = true;
        end.failure = e.failure;
    }
    return end;
}

int convert_dump(input_source& in, const run_options& options, dump_counts& counts)
{
    start_dump_document();
    int status = 0;
    std::string message;
    try {
        dump_reader reader(in, options, counts);
        reader.run();
    } catch (const dump_error& e) {
        status = 1;
        message = e.failure.message(0);
    }
    return end_dump_document(status, message);
}

void start_dump_document()
{
    out_element_begin();
    out_lit(OSM_HEAD);
    out_element_end();
}

int end_dump_document(int status, const std::string& message)
{
    out_element_begin();
    out_lit(OSM_TAIL);
    out_element_end();
    out_finish();
    if (status != 0)
        std::fputs(message.c_str(), stderr);
    return status;
}

}  // namespace kelvarin::strict
