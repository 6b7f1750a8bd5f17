// The dump as the model reads it:
//
//   - Between and inside statements: blanks (space, tab, LF, VT, FF, CR),
//     `#` and `-- ` comments to the end of the line (`--` then a blank, a
//     control byte or the end), `/* */` comments (conditional ones too).
//     A statement ends at the delimiter (`;`, or what DELIMITER set) outside
//     quotes ('...' "..." `...`) and comments; an empty one is no statement.
//   - INSERT or REPLACE [modifiers] [INTO] <table> [(<columns>)] VALUES|VALUE
//     rows: the rows of table bugs (the last part of the name, exactly).
//     CREATE [OR REPLACE] [TEMPORARY] TABLE [IF NOT EXISTS] bugs (...): the
//     column order of later INSERTs without a list. Any other statement is
//     skipped.
//   - Values: NULL, numbers as their text, quoted strings with MySQL's
//     escapes (an introducer like _binary before one is allowed); anything
//     else, a value count that is not the column count, or the input ending
//     inside a statement or comment is a fault: status 1, the document
//     closed after the rows before it.
//   - Compressed data, and statements of which none is of bugs, are faults
//     too; no statement at all is the empty document.
#include "dump_model.h"

#include <cstring>
#include <vector>

namespace dump_model {

const std::string doc_head =
    "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kelvarin'>\n\n";
const std::string doc_tail = "</osm>\n\n";

namespace {

using std::string;

bool is_blank(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A byte of a bare word: a keyword, NULL or an unquoted name.
bool is_word(unsigned char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           c >= 0x80;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_letters(const string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return i == a.size() && !b[i];
}

// The columns a row is written from, in the order of their tags after
// the three of the node itself.
enum field { ID, LON, LAT, TEXT, TYPE, LAST_CHANGED, DATE_CREATED, NEARBY_PLACE, FIELDS, NONE = FIELDS };
const char* const FIELD_NAMES[FIELDS] = {"id",           "lon",          "lat",
                                         "text",         "type",         "last_changed",
                                         "date_created", "nearby_place"};

field field_named(const string& name)
{
    for (int f = 0; f < FIELDS; ++f)
        if (same_letters(name, FIELD_NAMES[f]))
            return static_cast<field>(f);
    return NONE;
}

// Items of a table definition that are not columns.
bool is_index_keyword(const string& w)
{
    for (const char* k : {"PRIMARY", "KEY", "INDEX", "UNIQUE", "CONSTRAINT", "FULLTEXT", "SPATIAL", "CHECK",
                          "FOREIGN", "PERIOD"})
        if (same_letters(w, k))
            return true;
    return false;
}

struct value {
    bool null;
    string text;  // decoded string, or a number's text
};

// A statement that cannot be read, or one that the input ends in.
struct unreadable {};

class reader {
public:
    reader(const string& dump, limit lim) : s_(dump), n_(dump.size()), lim_(lim) {}

    result run()
    {
        r_.out = doc_head;
        r_.status = 0;
        try {
            if (compressed())
                throw unreadable();
            for (;;) {
                skip_space();
                if (i_ == n_)
                    break;
                if (at_delimiter()) {  // an empty statement
                    i_ += delimiter_.size();
                    continue;
                }
                ++statements_;
                statement();
            }
            // Statements, but none of `bugs`: a dump of another table.
            if (statements_ > 0 && !seen_bugs_)
                throw unreadable();
        } catch (const unreadable&) {
            r_.status = 1;
        }
        r_.out += doc_tail;
        return r_;
    }

private:
    // gzip, bzip2, xz and zstd data.
    bool compressed() const
    {
        for (const char* magic : {"\x1F\x8B", "BZh", "\xFD\x37zXZ", "\x28\xB5\x2F\xFD"})
            if (s_.compare(0, std::strlen(magic), magic) == 0)
                return true;
        return false;
    }

    // ---- Bytes between tokens

    // The position after a comment that starts at p, or p when none does.
    size_t after_comment(size_t p) const
    {
        if (s_[p] == '#')
            return line_end(p);
        if (s_[p] == '-' && p + 1 < n_ && s_[p + 1] == '-' &&
            (p + 2 == n_ || static_cast<unsigned char>(s_[p + 2]) <= 0x20 || s_[p + 2] == 0x7F))
            return line_end(p);
        if (s_[p] == '/' && p + 1 < n_ && s_[p + 1] == '*') {
            size_t close = s_.find("*/", p + 2);
            if (close == string::npos)
                throw unreadable();
            return close + 2;
        }
        return p;
    }

    // The line feed that ends the line at p (a blank itself), or the end.
    size_t line_end(size_t p) const
    {
        size_t lf = s_.find('\n', p);
        return lf == string::npos ? n_ : lf;
    }

    // Blanks and comments.
    void skip_space()
    {
        while (i_ < n_) {
            if (is_blank(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
                continue;
            }
            size_t after = after_comment(i_);
            if (after == i_)
                return;
            i_ = after;
        }
    }

    bool at_delimiter() const { return s_.compare(i_, delimiter_.size(), delimiter_) == 0; }

    bool at(char c) const { return i_ < n_ && s_[i_] == c; }

    void expect(char c)
    {
        if (!at(c))
            throw unreadable();
        ++i_;
    }

    // ---- Statements

    // `DELIMITER xx`: the terminator (the bytes up to a blank) until the
    // next such line.
    void delimiter_command()
    {
        while (at(' ') || at('\t'))
            ++i_;
        size_t from = i_;
        while (i_ < n_ && !is_blank(static_cast<unsigned char>(s_[i_])))
            ++i_;
        if (i_ == from)
            throw unreadable();
        delimiter_ = s_.substr(from, i_ - from);
        i_ = line_end(i_);
    }

    void statement()
    {
        size_t start = i_;
        if (keyword_here("DELIMITER")) {
            delimiter_command();
            return;
        }
        if (bugs_insert_head()) {
            insert_rows();
            return;
        }
        i_ = start;
        if (bugs_create_head()) {
            create_columns();
            return;
        }
        i_ = start;
        skip_statement();
    }

    // Any statement, to its delimiter outside quotes and comments.
    void skip_statement()
    {
        for (;;) {
            if (i_ == n_)
                throw unreadable();
            char c = s_[i_];
            if (c == '\'' || c == '"' || c == '`') {
                skip_quoted(c);
                continue;
            }
            size_t after = after_comment(i_);
            if (after != i_) {
                i_ = after;
                continue;
            }
            if (at_delimiter()) {
                i_ += delimiter_.size();
                return;
            }
            ++i_;
        }
    }

    void skip_quoted(char q)
    {
        ++i_;
        for (;;) {
            if (i_ == n_)
                throw unreadable();
            char c = s_[i_];
            if (c == '\\' && q != '`') {
                if (i_ + 1 == n_)
                    throw unreadable();
                i_ += 2;
            } else if (c == q) {
                if (i_ + 1 < n_ && s_[i_ + 1] == q) {
                    i_ += 2;
                } else {
                    ++i_;
                    return;
                }
            } else {
                ++i_;
            }
        }
    }

    // ---- Names

    string word()
    {
        size_t from = i_;
        while (i_ < n_ && is_word(static_cast<unsigned char>(s_[i_])))
            ++i_;
        return s_.substr(from, i_ - from);
    }

    // A bare name, or one in `backquotes` or "double quotes" (the dump
    // tool's ANSI mode) with the quote doubled for one.
    bool identifier(string& name)
    {
        if (!at('`') && !at('"')) {
            name = word();
            return !name.empty();
        }
        char q = s_[i_++];
        name.clear();
        for (;;) {
            if (i_ == n_)
                throw unreadable();
            if (s_[i_] == q) {
                if (i_ + 1 < n_ && s_[i_ + 1] == q) {
                    name += q;
                    i_ += 2;
                    continue;
                }
                ++i_;
                return true;
            }
            name += s_[i_++];
        }
    }

    // name, db.name: true when the last part is exactly bugs.
    bool table_is_bugs()
    {
        string part;
        for (;;) {
            if (!identifier(part))
                return false;
            if (!at('.'))
                return part == "bugs";
            ++i_;
        }
    }

    // The keyword as a whole word, in any case.
    bool keyword_here(const char* k)
    {
        size_t from = i_;
        if (same_letters(word(), k))
            return true;
        i_ = from;
        return false;
    }

    // The keyword and the blanks after it.
    bool keyword(const char* k)
    {
        if (!keyword_here(k))
            return false;
        skip_space();
        return true;
    }

    // INSERT or REPLACE, [LOW_PRIORITY|DELAYED|HIGH_PRIORITY|IGNORE]...,
    // [INTO], bugs.
    bool bugs_insert_head()
    {
        if (!keyword("INSERT") && !keyword("REPLACE"))
            return false;
        while (keyword("LOW_PRIORITY") || keyword("DELAYED") || keyword("HIGH_PRIORITY") || keyword("IGNORE")) {
        }
        keyword("INTO");
        if (!table_is_bugs())
            return false;
        seen_bugs_ = true;
        return true;
    }

    // CREATE [OR REPLACE] [TEMPORARY] TABLE [IF [NOT] [EXISTS]] bugs.
    bool bugs_create_head()
    {
        if (!keyword("CREATE"))
            return false;
        if (keyword("OR"))
            keyword("REPLACE");
        keyword("TEMPORARY");
        if (!keyword("TABLE"))
            return false;
        if (keyword("IF")) {
            keyword("NOT");
            keyword("EXISTS");
        }
        if (!table_is_bugs())
            return false;
        seen_bugs_ = true;
        return true;
    }

    // ---- CREATE TABLE bugs: the column order of INSERTs without a list

    void create_columns()
    {
        skip_space();
        if (!at('(')) {  // LIKE another table, AS SELECT: no columns said
            skip_statement();
            have_create_ = false;
            return;
        }
        ++i_;
        std::vector<string> names;
        for (;;) {
            skip_space();
            string name;
            if (at('`') || at('"')) {
                identifier(name);
                names.push_back(name);
            } else {
                // An item that starts with no name is no column either.
                name = word();
                if (!name.empty() && !is_index_keyword(name))
                    names.push_back(name);
            }
            skip_item_rest();
            if (s_[i_++] == ')')
                break;
        }
        skip_statement();  // the table options
        create_columns_ = names;
        have_create_ = true;
    }

    // To the comma or parenthesis that ends an item of the definition.
    void skip_item_rest()
    {
        int depth = 0;
        for (;;) {
            if (i_ == n_ || at_delimiter())
                throw unreadable();
            char c = s_[i_];
            if (c == '\'' || c == '"' || c == '`') {
                skip_quoted(c);
                continue;
            }
            size_t after = after_comment(i_);
            if (after != i_) {
                i_ = after;
                continue;
            }
            if ((c == ',' || c == ')') && depth == 0)
                return;
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            ++i_;
        }
    }

    // ---- INSERT INTO bugs

    std::vector<string> column_list()
    {
        std::vector<string> names;
        skip_space();
        if (at(')')) {
            ++i_;
            return names;
        }
        for (;;) {
            skip_space();
            string name;
            if (!identifier(name))
                throw unreadable();
            names.push_back(name);
            skip_space();
            if (at(',')) {
                ++i_;
                continue;
            }
            expect(')');
            return names;
        }
    }

    void insert_rows()
    {
        std::vector<string> columns;
        skip_space();
        if (at('(')) {
            ++i_;
            columns = column_list();
            skip_space();
        } else if (have_create_) {
            columns = create_columns_;
        } else {
            columns.assign(FIELD_NAMES, FIELD_NAMES + FIELDS);
        }
        // The field of each column; of a name given twice, the last value
        // counts (write_row).
        std::vector<field> fields;
        bool seen[FIELDS] = {};
        for (const string& name : columns) {
            field f = field_named(name);
            if (f != NONE)
                seen[f] = true;
            fields.push_back(f);
        }
        if (!seen[ID] || !seen[LON] || !seen[LAT])
            throw unreadable();
        string v = word();
        if (!same_letters(v, "VALUES") && !same_letters(v, "VALUE"))
            throw unreadable();
        for (;;) {
            skip_space();
            expect('(');
            std::vector<value> row;
            for (;;) {
                skip_space();
                row.push_back(sql_value());
                skip_space();
                if (at(',')) {
                    ++i_;
                    continue;
                }
                expect(')');
                break;
            }
            if (row.size() != columns.size())
                throw unreadable();
            write_row(row, fields);
            skip_space();
            if (at(',')) {
                ++i_;
                continue;
            }
            if (!at_delimiter())
                throw unreadable();
            i_ += delimiter_.size();
            return;
        }
    }

    value sql_value()
    {
        if (at('_')) {  // a character set introducer: _binary '...'
            word();
            skip_space();
            if (!at('\'') && !at('"'))
                throw unreadable();
        }
        if (at('\'') || at('"'))
            return {false, quoted_string()};
        string number;
        if (number_token(number))
            return {false, number};
        if (same_letters(word(), "NULL"))
            return {true, ""};
        throw unreadable();
    }

    // '...' or "...": the quote doubled, backslash escapes.
    string quoted_string()
    {
        char q = s_[i_++];
        string out;
        for (;;) {
            if (i_ == n_)
                throw unreadable();
            char c = s_[i_];
            if (c == '\\') {
                if (i_ + 1 == n_)
                    throw unreadable();
                out += unescape(s_[i_ + 1]);
                i_ += 2;
            } else if (c == q) {
                if (i_ + 1 < n_ && s_[i_ + 1] == q) {
                    out += q;
                    i_ += 2;
                } else {
                    ++i_;
                    return out;
                }
            } else {
                out += c;
                ++i_;
            }
        }
    }

    static string unescape(char c)
    {
        switch (c) {
        case '0': return string(1, '\0');
        case 'b': return "\b";
        case 'n': return "\n";
        case 'r': return "\r";
        case 't': return "\t";
        case 'Z': return "\x1A";
        case '%': return "\\%";
        case '_': return "\\_";
        default: return string(1, c);  // \' \" \\ and any other
        }
    }

    // [+-]?(digits[.digits*]|.digits)([eE][+-]?digits)?, longest match.
    bool number_token(string& text)
    {
        size_t p = i_;
        if (p < n_ && (s_[p] == '+' || s_[p] == '-'))
            ++p;
        size_t int_from = p;
        while (p < n_ && is_digit(static_cast<unsigned char>(s_[p])))
            ++p;
        bool int_digits = p > int_from;
        bool frac_digits = false;
        if (p < n_ && s_[p] == '.') {
            size_t q = p + 1;
            while (q < n_ && is_digit(static_cast<unsigned char>(s_[q])))
                ++q;
            frac_digits = q > p + 1;
            if (int_digits || frac_digits)
                p = q;
        }
        if (!int_digits && !frac_digits)
            return false;
        if (p < n_ && (s_[p] == 'e' || s_[p] == 'E')) {
            size_t q = p + 1;
            if (q < n_ && (s_[q] == '+' || s_[q] == '-'))
                ++q;
            size_t exp_from = q;
            while (q < n_ && is_digit(static_cast<unsigned char>(s_[q])))
                ++q;
            if (q > exp_from)
                p = q;
        }
        text = s_.substr(i_, p - i_);
        i_ = p;
        return true;
    }

    // ---- One row

    void write_row(const std::vector<value>& row, const std::vector<field>& fields)
    {
        const value* v[FIELDS] = {};
        for (size_t k = 0; k < row.size(); ++k)
            if (fields[k] != NONE)
                v[fields[k]] = &row[k];
        string id = v[ID]->null ? "" : node_id(v[ID]->text);
        string lat, lon;
        bool lat_cut = false, lon_cut = false;
        if (id.empty() || v[LAT]->null || v[LON]->null || !coordinate(v[LAT]->text, 90, lat, lat_cut) ||
            !coordinate(v[LON]->text, 180, lon, lon_cut)) {
            ++r_.n.rows_left_out;
            return;
        }
        string node = "  <node id='" + id + "'";
        if (v[LAST_CHANGED] && !v[LAST_CHANGED]->null) {
            string ts = timestamp(v[LAST_CHANGED]->text);
            if (!ts.empty())
                node += " timestamp='" + ts + "'";
        }
        node += " visible='true' version='1' lat='" + lat + "' lon='" + lon + "'>\n";
        uint64_t cut_count = (lat_cut ? 1u : 0u) + (lon_cut ? 1u : 0u);
        for (int f = TEXT; f < FIELDS; ++f) {
            if (!v[f] || v[f]->null || v[f]->text.empty())
                continue;
            bool cut = false;
            string text = cut_value(replace_unwritable(v[f]->text, r_.n.chars_replaced), lim_, cut);
            cut_count += cut ? 1 : 0;
            node += "\t  <tag k='" + string(FIELD_NAMES[f]) + "' v='" + escape(text) + "' />\n";
        }
        node += "  </node>\n\n";
        r_.out += node;
        r_.n.values_cut += cut_count;
        ++r_.n.rows_written;
    }

    const string& s_;
    size_t n_;
    size_t i_ = 0;
    string delimiter_ = ";";
    std::vector<string> create_columns_;
    bool have_create_ = false;
    uint64_t statements_ = 0;  // not counting empty ones
    bool seen_bugs_ = false;   // an INSERT or CREATE TABLE of bugs
    limit lim_;
    result r_;
};

// ---- UTF-8

// The well-formed sequences: lead bytes, length, range of the second byte.
struct sequence_form {
    unsigned char lead_lo, lead_hi;
    size_t len;
    unsigned char second_lo, second_hi;
};
const sequence_form FORMS[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// How many bytes at p belong to the sequence they begin: its whole length
// when well-formed (`whole` true), else the maximal subpart (at least 1).
size_t sequence_at(const string& s, size_t p, bool& whole)
{
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    whole = false;
    for (const sequence_form& f : FORMS) {
        if (b(p) < f.lead_lo || b(p) > f.lead_hi)
            continue;
        size_t k = 1;
        for (; k < f.len && p + k < s.size(); ++k) {
            unsigned char lo = k == 1 ? f.second_lo : 0x80, hi = k == 1 ? f.second_hi : 0xBF;
            if (b(p + k) < lo || b(p + k) > hi)
                break;
        }
        whole = k == f.len;
        return k;
    }
    return 1;
}

const string REPLACEMENT = "\xEF\xBF\xBD";
const string CUT_MARK = "\xE2\x80\xA6";

}  // namespace

result convert(const std::string& dump, limit lim)
{
    return reader(dump, lim).run();
}

std::string replace_unwritable(const std::string& text, uint64_t& replaced)
{
    string out;
    for (size_t p = 0; p < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[p]);
        if (c < 0x80) {
            bool writable = c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
            out += writable ? string(1, text[p]) : REPLACEMENT;
            replaced += writable ? 0 : 1;
            ++p;
            continue;
        }
        bool whole;
        size_t len = sequence_at(text, p, whole);
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        bool nonchar = whole && text.compare(p, 2, "\xEF\xBF") == 0 && len == 3 &&
                       (static_cast<unsigned char>(text[p + 2]) & 0xFE) == 0xBE;
        if (whole && !nonchar) {
            out += text.substr(p, len);
        } else {
            out += REPLACEMENT;
            ++replaced;
        }
        p += len;
    }
    return out;
}

std::string cut_value(const std::string& text, limit lim, bool& cut)
{
    // The characters of valid UTF-8, with their weights.
    std::vector<size_t> ends, weights;
    size_t total = 0;
    for (size_t p = 0; p < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[p]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        size_t w = lim.unit == measure::bytes ? len : len == 4 ? 2 : 1;
        p += len;
        ends.push_back(p);
        weights.push_back(w);
        total += w;
    }
    cut = total > lim.max;
    if (!cut)
        return text;
    size_t budget = lim.max - (lim.unit == measure::bytes ? CUT_MARK.size() : 1);
    size_t kept = 0, weight = 0;
    for (size_t k = 0; k < ends.size() && weight + weights[k] <= budget; ++k) {
        weight += weights[k];
        kept = ends[k];
    }
    return text.substr(0, kept) + CUT_MARK;
}

std::string escape(const std::string& text)
{
    string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string node_id(const std::string& text)
{
    if (text.empty())
        return "";
    for (char c : text)
        if (!is_digit(static_cast<unsigned char>(c)))
            return "";
    size_t first = text.find_first_not_of('0');
    if (first == string::npos)
        return "";  // zero
    string digits = text.substr(first);
    const string MAX = "9223372036854775807";
    if (digits.size() > MAX.size() || (digits.size() == MAX.size() && digits > MAX))
        return "";
    return digits;
}

bool coordinate(const std::string& text, int bound, std::string& out, bool& cut)
{
    cut = false;
    // The pattern, piece by piece.
    size_t p = 0, n = text.size();
    bool negative = false;
    if (p < n && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    string int_digits, frac_digits;
    while (p < n && is_digit(static_cast<unsigned char>(text[p])))
        int_digits += text[p++];
    bool point = p < n && text[p] == '.';
    if (point) {
        ++p;
        while (p < n && is_digit(static_cast<unsigned char>(text[p])))
            frac_digits += text[p++];
    }
    if (int_digits.empty() && frac_digits.empty())
        return false;
    long long exponent = 0;
    if (p < n && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        bool exp_negative = false;
        if (p < n && (text[p] == '+' || text[p] == '-'))
            exp_negative = text[p++] == '-';
        if (p == n)
            return false;
        for (; p < n && is_digit(static_cast<unsigned char>(text[p])); ++p)
            if (exponent < 1000000000)  // far past any coordinate either way
                exponent = exponent * 10 + (text[p] - '0');
        if (exp_negative)
            exponent = -exponent;
    }
    if (p != n)
        return false;

    // The significant digits, and where the decimal point falls among them.
    string digits = int_digits + frac_digits;
    long long point_at = static_cast<long long>(int_digits.size()) + exponent;
    size_t lead = digits.find_first_not_of('0');
    if (lead == string::npos) {
        out = "0";
        return true;
    }
    digits = digits.substr(lead);
    point_at -= static_cast<long long>(lead);
    digits.erase(digits.find_last_not_of('0') + 1);

    string whole, fraction;
    if (point_at > 3)
        return false;  // at least 1000
    if (point_at < -100) {
        whole = "0";
        fraction = string(100, '0') + "1";  // stands for digits all past the 24th
    } else if (point_at <= 0) {
        whole = "0";
        fraction = string(static_cast<size_t>(-point_at), '0') + digits;
    } else {
        size_t w = static_cast<size_t>(point_at);
        whole = digits.substr(0, w);
        whole.resize(w, '0');
        fraction = digits.size() > w ? digits.substr(w) : "";
    }
    int magnitude = std::stoi(whole);
    if (magnitude > bound || (magnitude == bound && !fraction.empty()))
        return false;
    if (fraction.size() > 24) {
        cut = true;
        fraction.resize(24);
        fraction.erase(fraction.find_last_not_of('0') + 1);
    }
    bool zero = whole == "0" && fraction.empty();
    out = (negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
    return true;
}

std::string timestamp(const std::string& text)
{
    // YYYY-MM-DD HH:MM:SS, then nothing or '.' and 1 to 6 digits.
    const char* shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() < 19)
        return "";
    for (size_t k = 0; k < 19; ++k)
        if (shape[k] == 'd' ? !is_digit(static_cast<unsigned char>(text[k])) : text[k] != shape[k])
            return "";
    if (text.size() > 19) {
        size_t fraction = text.size() - 20;
        if (text[19] != '.' || fraction < 1 || fraction > 6)
            return "";
        for (size_t k = 20; k < text.size(); ++k)
            if (!is_digit(static_cast<unsigned char>(text[k])))
                return "";
    }
    auto num = [&](size_t from, size_t len) { return std::stoi(text.substr(from, len)); };
    int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || hour > 23 || minute > 59 ||
        second > 59)
        return "";
    string when = text.substr(0, 19);  // compares as the time it names
    if (when < "1970-01-01 00:00:01" || when > "2106-02-07 06:28:15")
        return "";
    return text.substr(0, 10) + "T" + text.substr(11, 8) + "Z";
}

}  // namespace dump_model
