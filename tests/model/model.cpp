/*
 * Builds an OSM XML document from a dump in three stages. lex cuts the input into tokens, trying
 * at each position the rules of its current quote mode and keeping the longest match. convert
 * walks those tokens through one fixed statement grammar and hands the eight values of each
 * complete row to element, which fills a node template and sends the free text through strup. No
 * state survives between calls. A syntax error ends the walk, yet the rows already written stay
 * and the document is still closed.
 */
#include "model.h"

#include <cstdlib>

namespace model {

const std::string doc_head =
    "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kelvarin'>\n\n";
const std::string doc_tail = "</osm>\n\n";

namespace {

// A matcher gives the length of the longest prefix of s[p..] that its
// pattern matches, or NO when not even the empty prefix matches.
constexpr long NO = -1;

// Rule 1: the head, whole.
long head_rule(const std::string& s, size_t p)
{
    // compare clips the range at the end of the input, so a head cut short there is unequal and
    // gives NO.
    return s.compare(p, head().size(), head()) == 0 ? static_cast<long>(head().size()) : NO;
}

// Rules 2 and 3: (\\.|[^q])* run as an automaton over sets of states:
// `between` is the accepting state between two pieces, `escaped` the state
// after the backslash that opens a \\. piece.
long body_rule(const std::string& s, size_t p, char q)
{
    bool between = true;
    bool escaped = false;
    // Starts at 0 rather than NO because an empty body is a valid match; lex relies on the closing
    // quote's one byte beating it.
    long last = 0;
    for (size_t i = p; i < s.size() && (between || escaped); ++i) {
        char c = s[i];
        // A backslash sets both states, since it may stand alone or open a pair. A quote directly
        // after one is therefore taken, even after two backslashes, and any other quote clears
        // both states and ends the run. With q as ', the input a\'b' matches 4 bytes.
        bool next_between = (between && c != q) || (escaped && c != '\n');
        bool next_escaped = between && c == '\\';
        between = next_between;
        escaped = next_escaped;
        if (between)
            last = static_cast<long>(i + 1 - p);
    }
    return last;
}

// Rule 12: -?[0-9]+(\.[0-9]+(e-?[0-9][0-9])?)? as a state machine; the
// accepting states are after the integer digits, after fraction digits
// and after the second exponent digit.
long number_rule(const std::string& s, size_t p)
{
    enum { START, MINUS, INT, DOT, FRAC, E, E_MINUS, EXP1, EXP2, DEAD };
    int st = START;
    long last = NO;
    for (size_t i = p; i < s.size() && st != DEAD; ++i) {
        char c = s[i];
        bool digit = c >= '0' && c <= '9';
        switch (st) {
        case START: st = c == '-' ? MINUS : digit ? INT : DEAD; break;
        case MINUS: st = digit ? INT : DEAD; break;
        case INT: st = digit ? INT : c == '.' ? DOT : DEAD; break;
        case DOT: st = digit ? FRAC : DEAD; break;
        case FRAC: st = digit ? FRAC : c == 'e' ? E : DEAD; break;
        case E: st = c == '-' ? E_MINUS : digit ? EXP1 : DEAD; break;
        case E_MINUS: st = digit ? EXP1 : DEAD; break;
        case EXP1: st = digit ? EXP2 : DEAD; break;
        case EXP2: st = DEAD; break;
        }
        // last moves only in accepting states, so a failed tail falls back to the last good
        // length: 1.5e-5 gives 3, 5. gives 1, and 1.5e-123 gives 7 because a third exponent digit
        // is dead.
        if (st == INT || st == FRAC || st == EXP2)
            last = static_cast<long>(i + 1 - p);
    }
    return last;
}

long byte_rule(const std::string& s, size_t p, char c)
{
    return p < s.size() && s[p] == c ? 1 : NO;
}

// Rule 15 matches these bytes at the same length, so they become STRAY tokens, not skipped bytes,
// only because the lower rule wins the tie.
long stray_rule(const std::string& s, size_t p)
{
    if (p >= s.size())
        return NO;
    char c = s[p];
    return c == ':' || c == 'a' || c == 'c' || c == 'e' || c == 'p' || c == 's' ? 1 : NO;
}

long any_but_newline_rule(const std::string& s, size_t p)
{
    return p < s.size() && s[p] != '\n' ? 1 : NO;
}

// Keeps the opening quotes (6, 7) apart from the closing ones (4, 5), which match the same bytes.
// A double quote inside single quotes is thus plain body text.
int mode_of_rule(int rule)
{
    switch (rule) {
    case 2:
    case 4:
        return IN_SQUOTE;
    case 3:
    case 5:
        return IN_DQUOTE;
    default:
        return NORMAL;
    }
}

long match_rule(int rule, const std::string& s, size_t p)
{
    switch (rule) {
    case 1: return head_rule(s, p);
    case 2: return body_rule(s, p, '\'');
    case 3: return body_rule(s, p, '"');
    case 4: return byte_rule(s, p, '\'');
    case 5: return byte_rule(s, p, '"');
    case 6: return byte_rule(s, p, '\'');
    case 7: return byte_rule(s, p, '"');
    case 8: return byte_rule(s, p, '(');
    case 9: return byte_rule(s, p, ')');
    case 10: return byte_rule(s, p, ',');
    case 11: return byte_rule(s, p, ';');
    case 12: return number_rule(s, p);
    case 13: return byte_rule(s, p, '\n');
    case 14: return stray_rule(s, p);
    case 15: return any_but_newline_rule(s, p);
    }
    return NO;
}

// Without a 0 byte find returns npos, and substr then yields the whole text.
std::string up_to_nul(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

}  // namespace

lex_result lex(const std::string& input)
{
    lex_result r{{}, NORMAL};
    int m = NORMAL;
    size_t p = 0;
    while (p < input.size()) {
        int best_rule = 0;
        long best = NO;
        for (int rule = 1; rule <= 15; ++rule) {
            if (mode_of_rule(rule) != m)
                continue;
            long len = match_rule(rule, input, p);
            if (len > best) {  // strictly longer: the lower rule keeps a tie
                best = len;
                best_rule = rule;
            }
        }
        // Every byte begins a match of at least one byte in every mode.
        if (best < 1)
            std::abort();
        std::string text = input.substr(p, static_cast<size_t>(best));
        // best is at least 1 here, so each pass advances and the loop ends.
        p += static_cast<size_t>(best);
        switch (best_rule) {
        case 1: r.tokens.push_back({INSERT, text, "", 1}); break;
        case 2: r.tokens.push_back({STRING, text, up_to_nul(text), 2}); break;
        case 3: r.tokens.push_back({DQSTRING, text, up_to_nul(text), 3}); break;
        // Quotes only switch the mode and leave no token. For '' the body matches 0 bytes and the
        // closing quote 1, so an empty string yields no STRING at all.
        case 4:
        case 5: m = NORMAL; break;
        case 6: m = IN_SQUOTE; break;
        case 7: m = IN_DQUOTE; break;
        case 8: r.tokens.push_back({LPAREN, text, "", 8}); break;
        case 9: r.tokens.push_back({RPAREN, text, "", 9}); break;
        case 10: r.tokens.push_back({COMMA, text, "", 10}); break;
        case 11: r.tokens.push_back({SEMICOLON, text, "", 11}); break;
        case 12: r.tokens.push_back({NUMBER, text, up_to_nul(text), 12}); break;
        case 13: r.tokens.push_back({NEWLINE, text, "", 13}); break;
        case 14: r.tokens.push_back({STRAY, text, "", 14}); break;
        case 15: break;
        }
    }
    r.final_mode = m;
    return r;
}

std::string strup(const std::string& value)
{
    static const char* const names[] = {"amp;", "apos;", "lt;", "gt;", "quot;"};
    const size_t n = value.size();
    std::string out;
    size_t i = 0;
    while (i < n) {
        char c = value[i];
        if (c == '<') {  // rule 1
            out += " ## ";
            // Skips the '<' and the five bytes after it, whatever they are, which is the length of
            // <br />. Near the end i may pass n, which just ends the loop.
            i += 6;
            continue;
        }
        // Has to precede the next test, which would turn the backslash into &amp; and leave the
        // quote bare.
        if (c == '\\' && i + 1 < n && value[i + 1] == '\'') {  // rule 2
            out += "&apos;";
            i += 2;
            continue;
        }
        if (c == '\\' || c == '&') {
            bool name_follows = false;
            for (const char* name : names)
                if (value.compare(i + 1, std::string(name).size(), name) == 0)
                    name_follows = true;
            // Only the one byte is consumed, and a name after it is copied by later passes. So
            // &lt; stays as it is, while &x becomes &amp;x.
            out += name_follows ? std::string(1, c) : std::string("&amp;");  // rules 3, 4
            i += 1;
            continue;
        }
        out += c;  // rule 5
        i += 1;
    }
    return out;
}

namespace {

std::string element(const std::vector<std::string>& v)
{
    // v: id, lon, lat, text, type, last_changed, date_created, nearby_place
    const std::string tmpl =
        "  <node id='%s' timestamp='%s' visible='true' version='1' lat='%s' lon='%s'>\n"
        "\t  <tag k='text' v='%s' />\n"
        "\t  <tag k='type' v='%s' />\n"
        "\t  <tag k='last_changed' v='%s' />\n"
        "\t  <tag k='date_created' v='%s' />\n"
        "\t  <tag k='nearby_place' v='%s' />\n"
        "  </node>\n\n";
    // One entry for each %s, in template order: lat comes before lon, the reverse of v, and v[5]
    // serves both timestamp and last_changed.
    const std::string fill[] = {v[0], v[5], v[2], v[1], strup(v[3]), v[4], v[5], v[6], strup(v[7])};
    std::string out;
    size_t k = 0;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        // Only the template is scanned, so a %s inside a value is copied literally.
        if (tmpl.compare(i, 2, "%s") == 0) {
            out += fill[k++];
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

}  // namespace

document convert(const std::string& input)
{
    std::vector<token> toks = lex(input).tokens;
    // The end token also guards the index: no step inside a statement accepts END, so a truncated
    // input fails there before at can run past the vector.
    toks.push_back({END, "", "", 0});
    // A matching row yields exactly the eight values that element indexes. DQSTRING is not in the
    // shape, so a double-quoted value is a syntax error.
    static const int row_shape[] = {LPAREN, NUMBER, COMMA, NUMBER, COMMA, NUMBER, COMMA,
                                    STRING, COMMA,  NUMBER, COMMA, STRING, COMMA,
                                    STRING, COMMA,  STRING, RPAREN};
    document d{doc_head, "", 0};
    size_t at = 0;
    auto fail = [&](const token& t) {
        d.err = "error: syntax error " + up_to_nul(t.text) + "\n";
        d.parse_result = 1;
    };
    for (;;) {
        const token& first = toks[at++];
        // The end is accepted only between statements; empty input gives head and tail with result
        // 0.
        if (first.code == END)
            break;
        if (first.code != INSERT) {
            fail(first);
            break;
        }
        bool ok = true;
        for (;;) {  // rows, separated by commas
            std::vector<std::string> values;
            for (int want : row_shape) {
                const token& t = toks[at++];
                if (t.code != want) {
                    fail(t);
                    ok = false;
                    break;
                }
                if (want == NUMBER || want == STRING)
                    values.push_back(t.value);
            }
            if (!ok)
                break;
            d.out += element(values);
            // A comma demands another full row, so a semicolon straight after it is an error.
            const token& t = toks[at++];
            if (t.code == SEMICOLON)
                break;
            if (t.code != COMMA) {
                fail(t);
                ok = false;
                break;
            }
        }
        if (!ok)
            break;
        // The newline is required even after the last statement. A carriage return before it does
        // no harm, as rule 15 drops it.
        const token& nl = toks[at++];
        if (nl.code != NEWLINE) {
            fail(nl);
            break;
        }
    }
    d.out += doc_tail;
    return d;
}

}  // namespace model
