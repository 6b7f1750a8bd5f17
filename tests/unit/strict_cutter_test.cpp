// kelvarin-strict's cutter sees a value in whatever pieces the input buffer
// holds: the value cut must not depend on where the pieces end. Each value
// is fed whole, then split at every byte, then one byte at a time, under
// limits that put the cut at and around every kind of unit, numeric
// character references included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/strict/value_cutter.h"

using namespace kelvarin;

namespace {

std::string sink;

void capture(const char* p, size_t n)
{
    sink.append(p, n);
}

struct Result {
    std::string out;
    bool cut;
    size_t weight_in, weight_out;
    bool operator==(const Result& o) const
    {
        return out == o.out && cut == o.cut && weight_in == o.weight_in && weight_out == o.weight_out;
    }
};

// Feeds value in pieces ending at the given offsets, as the reader does:
// what the cutter leaves unread is fed again with the next piece.
Result feed(const std::string& value, strict::value_limit limit, const std::vector<size_t>& ends)
{
    sink.clear();
    strict::value_cutter c(limit, true, capture);
    const char* base = value.data();
    const char* p = base;
    for (size_t end : ends) {
        bool final = end == value.size();
        p = c.feed(p, base + end, final);
        EXPECT_LE(static_cast<size_t>(base + end - p), final ? 0u : strict::UNIT_MAX_BYTES - 1);
    }
    c.finish();
    return {sink, c.cut(), c.weight_in(), c.weight_out()};
}

const std::string E_ACUTE = "\xC3\xA9", EAST = "\xE6\x9D\xB1", GRIN = "\xF0\x9F\x98\x80";

std::vector<std::string> values()
{
    std::string mixed;
    for (int i = 0; i < 4; ++i)
        mixed += "ab&amp;" + E_ACUTE + "&quot;\r\n" + EAST + "&lt;x\r" + GRIN + "&gt;&apos;\xFF\xE2\x82" + "&am";
    // Numeric references of every weight, with leading zeros up to the
    // longest taken, between references XML refuses and near-references,
    // which are single bytes.
    std::string references;
    for (int i = 0; i < 2; ++i)
        references += "&#65;&#x1F600;x&#233;&#x6771;&#0;&#xD800;&#xFFFE;&#x110000;&#;&#x;&#X41;&#65 &#x000000000041;"
                      "&#00000000009;&#13;&#10;\r\n&#1114111;&#65";
    return {mixed, references, std::string(40, 'a'), GRIN + GRIN + GRIN + GRIN + GRIN + GRIN,
            "&quot;&quot;&quot;&quot;&quot;&quot;&quot;"};
}

TEST(StrictCutter, PiecesDoNotChangeTheCut)
{
    for (const std::string& v : values()) {
        for (strict::measure_kind m : {strict::measure_kind::bytes, strict::measure_kind::characters}) {
            size_t least = strict::mark_weight(m);
            for (size_t max = least; max <= v.size() + 2; ++max) {
                strict::value_limit limit{m, max};
                Result whole = feed(v, limit, {v.size()});
                EXPECT_LE(whole.weight_out, max);
                EXPECT_EQ(whole.cut, whole.weight_in > max);
                if (!whole.cut)
                    EXPECT_EQ(whole.out, v);
                else
                    EXPECT_EQ(v.compare(0, whole.out.size() - strict::CUT_MARK_BYTES, whole.out, 0,
                                        whole.out.size() - strict::CUT_MARK_BYTES),
                              0);
                for (size_t split = 0; split <= v.size(); ++split)
                    ASSERT_EQ(feed(v, limit, {split, v.size()}), whole) << "max " << max << " split " << split;
                std::vector<size_t> bytewise;
                for (size_t i = 1; i <= v.size(); ++i)
                    bytewise.push_back(i);
                ASSERT_EQ(feed(v, limit, bytewise), whole) << "max " << max;
            }
        }
    }
}

// The longest prefix that leaves room for the mark, and no unit split.
TEST(StrictCutter, CutsAtTheLastWholeUnitWithinTheBudget)
{
    struct Case {
        std::string value;
        strict::value_limit limit;
        std::string out;
    } cases[] = {
        {"abcdefgh", {strict::measure_kind::bytes, 8}, "abcdefgh"},
        {"abcdefghi", {strict::measure_kind::bytes, 8}, "abcde" + std::string(strict::CUT_MARK)},
        {"abcd&amp;xyz", {strict::measure_kind::bytes, 8}, "abcd&amp;xyz"},
        {"abcd&amp;xyzw", {strict::measure_kind::bytes, 8}, "abcd&amp;" + std::string(strict::CUT_MARK)},
        {"abcde&amp;xyz", {strict::measure_kind::bytes, 8}, "abcde" + std::string(strict::CUT_MARK)},
        {"abcd" + EAST + "xy", {strict::measure_kind::bytes, 8}, "abcd" + std::string(strict::CUT_MARK)},
        {"ab\r\ncd\r\nef", {strict::measure_kind::bytes, 8}, "ab\r\ncd\r\nef"},
        {GRIN + GRIN + "a", {strict::measure_kind::characters, 5}, GRIN + GRIN + "a"},
        {GRIN + GRIN + "ab", {strict::measure_kind::characters, 5}, GRIN + GRIN + std::string(strict::CUT_MARK)},
        {GRIN + GRIN + GRIN, {strict::measure_kind::characters, 5}, GRIN + GRIN + std::string(strict::CUT_MARK)},
        {GRIN + "a" + GRIN, {strict::measure_kind::characters, 4}, GRIN + "a" + std::string(strict::CUT_MARK)},
        // A numeric reference weighs the character it stands for, and a
        // cut never splits it.
        {"abc&#233;xyz", {strict::measure_kind::bytes, 8}, "abc&#233;xyz"},
        {"abc&#233;xyzw", {strict::measure_kind::bytes, 8}, "abc&#233;" + std::string(strict::CUT_MARK)},
        {"abcd&#233;xyz", {strict::measure_kind::bytes, 8}, "abcd" + std::string(strict::CUT_MARK)},
        {"abcd&#65;xyz", {strict::measure_kind::bytes, 8}, "abcd&#65;xyz"},
        {"abcde&#x41;xyz", {strict::measure_kind::bytes, 8}, "abcde" + std::string(strict::CUT_MARK)},
        {"a&#x6771;&#x1F600;", {strict::measure_kind::bytes, 8}, "a&#x6771;&#x1F600;"},
        {"a&#x6771;&#x1F600;b", {strict::measure_kind::bytes, 8}, "a&#x6771;" + std::string(strict::CUT_MARK)},
        {"&#x1F600;&#x1F600;a", {strict::measure_kind::characters, 5}, "&#x1F600;&#x1F600;a"},
        {"&#x1F600;&#x1F600;ab", {strict::measure_kind::characters, 5}, "&#x1F600;&#x1F600;" + std::string(strict::CUT_MARK)},
        {"&#0000000065;bcdefgh", {strict::measure_kind::characters, 8}, "&#0000000065;bcdefgh"},
        {"&#0000000065;bcdefghi", {strict::measure_kind::characters, 8}, "&#0000000065;bcdefg" + std::string(strict::CUT_MARK)},
        // What XML does not take as a reference weighs its bytes.
        {"&#0;&#0;a", {strict::measure_kind::bytes, 8}, "&#0;&" + std::string(strict::CUT_MARK)},
        {"&#xFFFE;a", {strict::measure_kind::bytes, 8}, "&#xFF" + std::string(strict::CUT_MARK)},
        {"&#X41;abc", {strict::measure_kind::bytes, 8}, "&#X41" + std::string(strict::CUT_MARK)},
        {"&#65abcde", {strict::measure_kind::bytes, 8}, "&#65a" + std::string(strict::CUT_MARK)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(feed(c.value, c.limit, {c.value.size()}).out, c.out) << c.value;
}

// A numeric reference with more leading zeros than a unit may span cannot
// be weighed: the cutter stops before it, in whatever pieces it comes, and
// says so, unless the value was already cut.
TEST(StrictCutter, StopsBeforeAReferenceTooLongToWeigh)
{
    const std::string too_long = "&#" + std::string(20, '0') + "65;";
    const std::string value = "abc" + too_long + std::string(30, 'z');
    for (size_t split = 0; split <= value.size(); ++split) {
        sink.clear();
        strict::value_cutter c({strict::measure_kind::bytes, 10}, true, capture);
        const char* p = c.feed(value.data(), value.data() + split, split == value.size());
        if (!c.reference_too_long())
            p = c.feed(p, value.data() + value.size(), true);
        ASSERT_TRUE(c.reference_too_long()) << "split " << split;
        EXPECT_EQ(p - value.data(), 3) << "split " << split;
    }
    // Past the cut it is only weighed, as its bytes.
    const std::string late = std::string(20, 'a') + too_long;
    sink.clear();
    strict::value_cutter c({strict::measure_kind::bytes, 10}, true, capture);
    EXPECT_EQ(c.feed(late.data(), late.data() + late.size(), true), late.data() + late.size());
    c.finish();
    EXPECT_FALSE(c.reference_too_long());
    EXPECT_EQ(sink, "aaaaaaa" + std::string(strict::CUT_MARK));
    EXPECT_EQ(c.weight_in(), late.size());
    // At the longest taken, it is a unit.
    const std::string longest = "&#x" + std::string(10, '0') + "41;";
    ASSERT_EQ(longest.size(), strict::REFERENCE_MAX_BYTES);
    EXPECT_EQ(feed(longest + "bc", {strict::measure_kind::bytes, 3}, {longest.size() + 2}).out, longest + "bc");
}

}  // namespace
