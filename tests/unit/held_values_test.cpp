// The values of a row that the parser holds while the scanner refills: a
// read boundary before each value in turn, empty values (a 0 byte first)
// and ordinary ones on both sides of it, and then a value long enough to
// grow the storage once, several times, past the mapping and past the
// set-aside thresholds; and the set-aside itself, one at a time. The
// sanitizer build checks every access; every build checks the document.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dump_text.h"
#include "harness.h"
#include "src/held_values.h"
#include "src/input_storage.h"

using namespace kelvarin;

using namespace std::string_literals;
using dump::row;

namespace {

// The string columns of a row, by their place in it.
constexpr size_t TEXT = 3, LAST_CHANGED = 5, DATE_CREATED = 6, NEARBY_PLACE = 7;
constexpr size_t STRING_COLUMNS[] = {TEXT, LAST_CHANGED, DATE_CREATED, NEARBY_PLACE};

std::string& column(row& r, size_t k)
{
    std::string* fields[] = {&r.id, &r.lon, &r.lat, &r.text, &r.type, &r.last_changed, &r.date_created, &r.nearby_place};
    return *fields[k];
}

// The row's dump text up to value k (before its quote, for a string).
std::string before_value(const row& r, size_t k)
{
    row cut = r;
    for (size_t c = k; c < 8; ++c)
        column(cut, c) = "";
    std::string s = cut.dumped();
    size_t end = 1;  // after "("
    for (size_t c = 0; c < k; ++c) {
        bool quoted = c == TEXT || c == LAST_CHANGED || c == DATE_CREATED;
        end = s.find(quoted ? "'," : ",", end) + (quoted ? 2 : 1);
    }
    return s.substr(0, end);
}

struct held_case {
    size_t cut;      // the value before which the first 8192 bytes end
    size_t big;      // the column of the long value, at or after the cut
    size_t big_len;  // its length
    unsigned empty;  // bit c: string column c starts with a 0 byte
};

std::string describe(const held_case& c)
{
    return "cut before value " + std::to_string(c.cut) + ", " + std::to_string(c.big_len) +
           "-byte value in column " + std::to_string(c.big) + ", empty mask " + std::to_string(c.empty);
}

// The dump of a case: a filler row that puts the boundary in place, then
// the row; and the document it converts to.
void make_case(const held_case& c, std::string& input, std::string& expected)
{
    row r{"7", "13.5", "52.25", "text", "4", "2010-01-01 00:00:00", "2009-01-01 00:00:00", "place"};
    row shown = r;
    for (size_t k : STRING_COLUMNS) {
        if (k == c.big) {
            column(r, k) = column(shown, k) = std::string(c.big_len, 'n');
        } else if (c.empty & (1u << k)) {
            column(r, k) = "\0tail"s;  // the value ends at its first 0 byte
            column(shown, k) = "";
        }
    }
    row filler{"1", "2", "3", "", "0", "a", "b", "c"};
    std::string head = dump::HEAD + " " ;
    size_t fixed = head.size() + filler.dumped().size() + 1 + before_value(r, c.cut).size();
    filler.text = std::string(8192 - fixed, 'f');
    input = head + filler.dumped() + "," + r.dumped() + ";\n";
    EXPECT_EQ((head + filler.dumped() + "," + before_value(r, c.cut)).size(), 8192u);
    expected = dump::DOC_HEAD + dump::element(filler) + dump::element(shown) + dump::DOC_TAIL;
}

std::vector<held_case> cases()
{
    // 20000 bytes grow the storage once, 200000 four times; 1.5 MiB takes
    // it into a mapping, and 3 MiB held over a refill sets it aside.
    const size_t small_lengths[] = {20000, 200000};
    const size_t large_lengths[] = {size_t{3} << 19, size_t{3} << 20};
    std::vector<held_case> v;
    for (size_t big : {TEXT, NEARBY_PLACE}) {
        for (size_t cut = 0; cut <= big; ++cut) {
            for (unsigned empty = 0; empty < 256; ++empty) {
                if (empty & ~((1u << TEXT) | (1u << LAST_CHANGED) | (1u << DATE_CREATED) | (1u << NEARBY_PLACE)) ||
                    empty & (1u << big))
                    continue;
                for (size_t len : small_lengths)
                    v.push_back({cut, big, len, empty});
                // The large ones with no empty value and with all of them.
                unsigned all = ((1u << TEXT) | (1u << LAST_CHANGED) | (1u << DATE_CREATED) | (1u << NEARBY_PLACE)) &
                               ~(1u << big);
                if (empty == 0 || empty == all)
                    for (size_t len : large_lengths)
                        v.push_back({cut, big, len, empty});
            }
        }
    }
    return v;
}

}  // namespace

TEST(HeldValues, ReadBoundaryBeforeEachValueThenStorageGrowth)
{
    // Whole reads put the first boundary at 8192; the short reads put it
    // there too (two of 4096), then deliver a few bytes at a time.
    const std::vector<harness::cuts> reads = {{}, {4096, 4096, 1, 2, 3, 1000}};
    for (const held_case& c : cases()) {
        std::string input, expected;
        make_case(c, input, expected);
        for (const harness::cuts& cut : reads) {
            SCOPED_TRACE(describe(c) + (cut.empty() ? ", whole reads" : ", short reads"));
            auto r = harness::convert(input, cut);
            ASSERT_EQ(r.err, "");
            ASSERT_EQ(r.out.size(), expected.size()) << dump::first_difference(r.out, expected);
            ASSERT_TRUE(r.out == expected) << dump::first_difference(r.out, expected);
        }
    }
}

// At most one storage is set aside at a time: when the values held over a
// refill are large again while one is set aside, they are copied into the
// side storage, and the one set aside stays; the row's end gives it back.
// (Replacing it would lose the first mapping for good.)
TEST(HeldValues, OneStorageSetAsideAtATime)
{
    const size_t big = SET_ASIDE_FROM + 4096;
    input_storage in;
    in.create();
    in.grow_past(2 * big, 0);
    ASSERT_TRUE(in.mapped);
    std::memset(in.buf, 'a', big);
    in.set_data_end(big);
    text_view values[2] = {{in.buf, big}, {nullptr, 0}};
    held_values held;
    held.hold(values, 1);
    held.move_out_of(in);
    char* first = held.set_aside;
    ASSERT_NE(first, nullptr) << "a large value sets its storage aside";
    EXPECT_EQ(values[0].s, first);
    EXPECT_NE(in.buf, first);

    std::memset(in.buf, 'b', big);
    in.set_data_end(big);
    values[1] = {in.buf, big};
    held.hold(values, 2);
    held.move_out_of(in);
    EXPECT_EQ(held.set_aside, first) << "the storage set aside first stays";
    EXPECT_TRUE(lies_in(values[1].s, held.side, held.side_size)) << "the second large value is copied";
    EXPECT_EQ(std::string(values[0].s, values[0].n), std::string(big, 'a'));
    EXPECT_EQ(std::string(values[1].s, values[1].n), std::string(big, 'b'));

    held.hold(nullptr, 0);
    EXPECT_EQ(held.set_aside, nullptr);
    held.release();
    in.release();
}
