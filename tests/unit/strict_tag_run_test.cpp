// The scan of tag strings takes well-formed characters in blocks and stops
// at everything else; here it is held against a reading one character at a
// time, at the kernel width of the run (see width_main.cpp). Strings are
// made of pieces chosen for the rules of the scan: every lead whose second
// byte has a narrower range, just inside and just outside it; characters
// XML cannot hold; bytes that never start a character; characters cut by
// the end of the data; the ASCII stops; escapes. Each string is placed at every
// offset from a block boundary, with continuation bytes after its end, so
// that characters and stops fall across every block edge and nothing past
// the end may be taken.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "src/strict/input.h"
#include "src/strict/sql_escape.h"
#include "src/strict/tag_run.h"
#include "src/strict/utf8.h"

using namespace kelvarin;

namespace {

using strict::tag_text;

const std::vector<std::string> PIECES = {
    "a", "Z", " ", "&", "<", ">", "\"", "'", "\\", "\t", "\n", "\r", std::string(1, '\0'), "\x01", "\x1F", "\x7F",
    "\\n", "\\'", "\\\"", "\\\\", "\\0", "\\Z", "\\%", "\\x", "\\\xC3\xA9",            // escapes
    "\xC2\x80", "\xDF\xBF", "\xC0\x80", "\xC1\xBF",                          // 2 bytes; overlong leads
    "\xE0\xA0\x80", "\xE0\x9F\xBF",                                          // E0: from A0 on
    "\xED\x9F\xBF", "\xED\xA0\x80",                                          // ED: below A0 (no surrogates)
    "\xE2\x82\xAC", "\xEF\xBF\xBD", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xEF\xBC\x9A",  // U+FFFE, U+FFFF
    "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF",                                  // F0: from 90 on
    "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF3\xBF\xBF\xBF",              // F4: below 90
    "\xF5\x80\x80\x80", "\xFF", "\x80", "\xBF",                              // never a lead
    "\xE2\x82", "\xF0\x9F\x98", "\xC3",                                      // cut characters
    "\xD0\x97\xD0\xB4", "\xE6\x97\xA5\xE6\x9C\xAC",                          // runs of a script
};

struct Outcome {
    size_t stop;       // bytes taken
    std::string text;  // what the tag holds
    bool operator==(const Outcome& o) const { return stop == o.stop && text == o.text; }
};

// One character at a time: what the scan must do.
Outcome reference(const std::string& s, char quote)
{
    tag_text tag({strict::measure_kind::bytes, 1 << 20});
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (i + 1 == s.size() || static_cast<unsigned char>(s[i + 1]) >= 0x80)
                break;
            strict::decoded_escape decoded = strict::sql_escape(s[i + 1]);
            if (decoded.len == 1)
                tag.put_ascii(static_cast<unsigned char>(decoded.bytes[0]));
            else
                tag.put_plain(decoded.bytes, decoded.len);
            i += 2;
            continue;
        }
        if (c < 0x80) {
            if (c == static_cast<unsigned char>(quote) || (c < 0x20 && strict::xml_reference(c).len == 0))
                break;
            tag.put_ascii(c);
            ++i;
            continue;
        }
        size_t avail = s.size() - i;
        const auto* u = reinterpret_cast<const unsigned char*>(&s[i]);
        strict::utf8_step_result step = strict::utf8_step(u, avail < 4 ? avail : 4);
        if (!step.valid || strict::xml_noncharacter(u, step.len))
            break;
        tag.put_plain(&s[i], step.len);
        i += step.len;
    }
    return {i, std::string(tag.data(), tag.size())};
}

// The scan in use, on s placed `offset` bytes into a block-aligned buffer:
// a 0 byte after its end, then continuation bytes.
Outcome scanned(const std::string& s, size_t offset, char quote)
{
    std::vector<char> buf(64 + offset + s.size() + strict::IN_PAD, '\x80');
    auto base = reinterpret_cast<uintptr_t>(buf.data());
    size_t align = (64 - base % 64) % 64;
    char* p = buf.data() + align + offset;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    tag_text tag({strict::measure_kind::bytes, 1 << 20});
    const char* stop = strict::tag_run()(p, p + s.size(), quote, tag);
    return {static_cast<size_t>(stop - p), std::string(tag.data(), tag.size())};
}

std::string shown(const std::string& s)
{
    std::string out;
    char hex[8];
    for (char byte : s) {
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(byte));
        out += hex;
    }
    return out;
}

void check(const std::string& s)
{
    for (char quote : {'\'', '"'}) {
        Outcome want = reference(s, quote);
        for (size_t offset = 0; offset < 40; ++offset) {
            Outcome got = scanned(s, offset, quote);
            ASSERT_EQ(got, want) << "bytes " << shown(s) << "at offset " << offset << ", quote " << quote
                                 << ": stopped at " << got.stop << " instead of " << want.stop;
        }
    }
}

TEST(tag_run_function, EachPieceBetweenLongRuns)
{
    // A piece after a run that fills most of a block, and before another:
    // the piece meets every block edge across the offsets.
    for (const std::string& piece : PIECES)
        for (size_t before : {size_t{0}, size_t{1}, size_t{29}, size_t{31}, size_t{33}})
            check(std::string(before, 'x') + piece + "\xD0\x96yz");
}

TEST(tag_run_function, PairsOfPieces)
{
    for (const std::string& a : PIECES)
        for (const std::string& b : PIECES)
            check("\xE6\x97\xA5" + std::string(27, 'q') + a + b);
}

TEST(tag_run_function, RandomStrings)
{
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<size_t> pick(0, PIECES.size() - 1), len(0, 40);
    for (int n = 0; n < 3000; ++n) {
        std::string s;
        // Mostly whole characters, so that most strings reach far.
        for (size_t k = len(rng); k > 0; --k) {
            const std::string& piece = PIECES[pick(rng)];
            s += rng() % 4 ? std::string("\xD0\xB4") : piece;
        }
        check(s);
    }
}

}  // namespace
