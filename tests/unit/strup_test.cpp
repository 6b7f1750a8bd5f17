// strup: the escaped copies of free-text values, and the scratch buffer's
// capacity, over the tables in tests/support/escape_cases (which the model's
// escaper is held to as well).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "escape_cases.h"
#include "harness.h"
#include "src/allocation.h"
#include "model.h"
#include "src/simd.h"
#include "src/xml_escape.h"
#include "src/strup.h"

using namespace kelvarin;

namespace {

// Records the size of every allocation made through the memory hooks.
std::vector<size_t> allocations;
void* recording_malloc(size_t n)
{
    allocations.push_back(n);
    return std::malloc(n);
}

// The scratch buffer as main sets it up, and allocations recorded.
class Strup : public testing::Test {
protected:
    void SetUp() override
    {
        harness::reset();
        glob_busize = GLOB_BU_INITIAL;
        glob_bu = static_cast<char*>(std::malloc(GLOB_BU_INITIAL));
        allocations.clear();
        kv_malloc_hook = recording_malloc;
    }
    void TearDown() override
    {
        kv_malloc_hook = std::malloc;
        harness::reset();
    }

    // strup of `in` as a string; checks that the result is a new block of
    // exactly its length plus one, and that the input is left alone.
    std::string escape(const std::string& in)
    {
        std::string before = in;
        allocations.clear();
        char* r = strup(in.c_str());
        EXPECT_EQ(in, before);
        EXPECT_NE(r, glob_bu);
        EXPECT_FALSE(allocations.empty());
        if (!allocations.empty()) {
            EXPECT_EQ(allocations.back(), std::strlen(r) + 1) << "the copy is exactly as long as needed";
        }
        std::string s(r);
        std::free(r);
        return s;
    }
};

}  // namespace

TEST_F(Strup, EscapedCopies)
{
    for (const auto& c : escape_cases::escapes()) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(escape(c.in), c.out);
    }
}

TEST_F(Strup, ScratchBufferCapacity)
{
    // The table's capacities are literal; a step whose capacity differs from
    // the one before must have replaced the buffer by one of exactly that
    // size, and any other step must have kept the buffer.
    size_t capacity = GLOB_BU_INITIAL;
    for (const auto& step : escape_cases::scratch_steps()) {
        SCOPED_TRACE(step.what);
        char* before = glob_bu;
        std::string out = escape(step.in);
        EXPECT_TRUE(out == step.out) << out.size() << " bytes";
        EXPECT_EQ(glob_busize, step.capacity);
        if (step.capacity != capacity) {
            ASSERT_EQ(allocations.size(), 2u);  // the new scratch buffer, then the copy
            EXPECT_EQ(allocations[0], step.capacity);
        } else {
            EXPECT_EQ(glob_bu, before);
            EXPECT_EQ(allocations.size(), 1u);  // only the copy
        }
        capacity = step.capacity;
    }
}

namespace {

// A deterministic mix of plain runs and every escaping case.
std::string marked(size_t n, uint32_t seed)
{
    return escape_cases::mix_of(
        {"<", "<abcdef", "<<", "\\'", "\\\\'", "&", "&amp;", "&lt;", "&apos;", "&quot", "\\", "\\amp;",
         "\\gt;", "&gt", "\\quot;", "x", "yz", "0123456789abcdefghijklmnopq", "\xc3\xa9", " ", "'"},
        n, seed);
}

using kernel = simd::escape_result (*)(simd::padded_out, simd::padded, size_t, size_t, size_t);

simd::escape_result dispatched(simd::padded_out o, simd::padded in, size_t i, size_t stop, size_t n)
{
    return simd::dispatch<simd::escape>::run(o, in, i, stop, n);
}

// The escaper at every width this processor has, and through the dispatch.
struct named_kernel {
    std::string name;
    kernel k;
};
std::vector<named_kernel> kernels()
{
    std::vector<named_kernel> all;
    for (int w = simd::SCALAR; w <= simd::widest_width(); ++w)
        all.push_back({"width " + std::to_string(w), simd::dispatch<simd::escape>::at(simd::kernel_width(w))});
    all.push_back({"dispatched", dispatched});
    return all;
}

// The value followed by PAD bytes that would change the result if the
// kernel let them count: a quote, the ends of entity names, '<' and
// backslashes.
std::string with_padding(const std::string& v, const char* pattern)
{
    std::string s = v;
    while (s.size() < v.size() + simd::PAD)
        s += pattern;
    return s;
}

// Escapes v with `k`, in one piece or in two split at `split`, the second
// starting where the first stopped; the same whatever follows the value.
std::string run_kernel(kernel k, const std::string& v, size_t split)
{
    static const char* const paddings[] = {"'amp;<\\&", "p;", "t;", "os;", "uot;", "mp;", ";"};
    std::string first;
    for (const char* pad : paddings) {
        std::string in = with_padding(v, pad);
        std::vector<char> out(simd::ESCAPE_GROWTH * v.size() + simd::PAD);
        const size_t n = v.size();
        simd::escape_result r = k(simd::padded_out{out.data()}, simd::padded{in.data()}, 0, split, n);
        EXPECT_GE(r.i, split);
        EXPECT_LE(r.i, std::min(n, split + simd::TAG_RUN - 1));
        r = k(simd::padded_out{r.o}, simd::padded{in.data()}, r.i, n, n);
        EXPECT_EQ(r.i, n);
        std::string got(out.data(), r.o);
        if (pad == paddings[0])
            first = got;
        else
            EXPECT_EQ(got, first) << "after padding \"" << pad << "\"";
    }
    return first;
}

}  // namespace

TEST(EscapeKernel, EveryWidthAndSplitAsTheModel)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{5}, size_t{7}, size_t{8}, size_t{15},
                         size_t{16}, size_t{31}, size_t{32}, size_t{33}, size_t{63}, size_t{64}, size_t{65},
                         size_t{100}, size_t{257}}) {
            std::string v = marked(n, seed * 131 + static_cast<uint32_t>(n));
            std::string want = model::strup(v);
            for (const named_kernel& k : kernels()) {
                for (size_t split : {size_t{0}, n / 3, n / 2, n > 0 ? n - 1 : 0, n}) {
                    SCOPED_TRACE(k.name + ", " + std::to_string(n) + " bytes, split at " +
                                 std::to_string(split) + ": " + v);
                    EXPECT_EQ(run_kernel(k.k, v, split), want);
                }
            }
        }
    }
}

TEST(EscapeKernel, RulesLookOnlyWithinTheValue)
{
    // What follows each value in the buffer would change its result if it
    // counted: a quote after a trailing backslash, an entity name cut by
    // the end, a '<' run cut by the end.
    const struct {
        const char* in;
        const char* out;
    } table[] = {
        {"a\\", "a&amp;"},      {"&am", "&amp;am"}, {"\\quot", "&amp;quot"},
        {"x<ab", "x ## "},      {"&lt", "&amp;lt"}, {"&gt;", "&gt;"},
        {"\\apos;", "\\apos;"}, {"\\'", "&apos;"},  {"&", "&amp;"},
    };
    for (const auto& c : table) {
        for (const named_kernel& k : kernels()) {
            SCOPED_TRACE(c.in);
            EXPECT_EQ(run_kernel(k.k, c.in, 0), c.out) << k.name;
            EXPECT_EQ(run_kernel(k.k, c.in, std::strlen(c.in)), c.out) << k.name;
        }
    }
}

TEST(EscapeKernel, EntityNamesTellApartFromTheirNeighbours)
{
    // The names are found through a table indexed by their first two
    // bytes: every printable pair before each name's rest, after '&' and
    // after a backslash, and each name cut short or with a byte changed,
    // must come out as the model has it.
    const char* const tails[] = {"p;", "os;", ";", "ot;", "p", "o;"};
    std::vector<std::string> values;
    for (char lead : {'&', '\\'})
        for (int a = ' '; a <= '~'; ++a)
            for (int b = ' '; b <= '~'; ++b)
                for (const char* tail : tails)
                    values.push_back(std::string(1, lead) + static_cast<char>(a) + static_cast<char>(b) + tail);
    for (const char* name : {"amp;", "apos;", "lt;", "gt;", "quot;"}) {
        for (size_t k = 0; k < std::strlen(name); ++k) {
            std::string changed = name;
            changed[k] = changed[k] == 'x' ? 'y' : 'x';
            values.push_back("&" + changed);
            values.push_back("\\" + changed.substr(0, k));
        }
    }
    size_t keeps = 0;
    for (const std::string& v : values) {
        std::string want = model::strup(v);
        keeps += want == v;
        for (const named_kernel& k : kernels())
            ASSERT_EQ(run_kernel(k.k, v, 1), want) << k.name << ": " << v;  // also with what could complete a name after it
    }
    EXPECT_EQ(keeps, 2u * 5u);  // each name once after '&' and once after a backslash
}

TEST(EscapeKernel, EventsAtEveryPlaceAroundTheWindowEdge)
{
    // A turn looks at 63 bytes after a plain run's start; events right
    // before, at and after that edge, and runs that end there, each split
    // at every place around the edge too.
    const char* const events[] = {"<abcdef", "\\'", "\\amp;", "&quot;", "&x", "\\", "<"};
    for (size_t run = 56; run <= 72; ++run) {
        for (const char* ev : events) {
            for (const std::string& v : {std::string(run, 'p') + ev + std::string(70, 'q'),
                                         std::string(run, 'p') + ev, "&" + std::string(run, 'p') + ev + "&x"}) {
                std::string want = model::strup(v);
                for (const named_kernel& k : kernels())
                    for (size_t split : {run - 1, run, run + 1, run + 3, v.size() - 1}) {
                        if (split <= v.size()) {
                            ASSERT_EQ(run_kernel(k.k, v, split), want) << k.name << ": " << v << ", split at " << split;
                        }
                    }
            }
        }
    }
}

TEST_F(Strup, LongValuesAsTheModel)
{
    // Values longer than the part escaped in place, with marks right at
    // and around where the in-place part ends and the padded tail begins.
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        for (size_t n : {size_t{64}, size_t{65}, size_t{70}, size_t{96}, size_t{127}, size_t{128},
                         size_t{129}, size_t{1000}, size_t{3001}}) {
            std::string v = marked(n, seed * 7 + static_cast<uint32_t>(n));
            // No 0 bytes in the pieces, so the string is the whole value.
            SCOPED_TRACE(std::to_string(n) + " bytes: " + v);
            EXPECT_TRUE(escape(v) == model::strup(v));
        }
    }
}
