// kelvarin's kernels at every width this processor has, each swept over
// every length from 0 to twice the padding and every start offset from a
// block boundary, against a reading one byte at a time. The data ends
// right before an inaccessible page, with only the padding its kernel may
// read in between, and the padding holds the bytes that would change the
// result if the kernel let them count. The program calls the digit skip
// and the copy at the baseline width only, and the others at the width in
// use; here each width's instantiation is called directly, made by the
// same dispatch as the program's.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "model.h"
#include "src/kernel_dispatch.h"
#include "src/output.h"
#include "src/row_match.h"
#include "src/simd.h"
#include "src/token_rules.h"
#include "src/xml_escape.h"

// The two kernels the program runs only inline, made per width here.
template class kelvarin::simd::dispatch<kelvarin::simd::skip_digits>;
template class kelvarin::simd::dispatch<kelvarin::simd::copy>;

// The same for the body escaper, which the row matcher runs inline.
struct escape_body_kernel {
    template <class V>
    KELVARIN_INLINE static kelvarin::simd::body_escape run(kelvarin::simd::padded_out out, kelvarin::simd::padded in,
                                                           size_t most)
    {
        return kelvarin::simd::escape_body<V>(out, in, most);
    }
};
template class kelvarin::simd::dispatch<escape_body_kernel>;

// And the window the escapers copy and classify a turn at a time.
template <bool BodyEnds>
struct window_kernel {
    template <class V>
    KELVARIN_INLINE static uint64_t run(char* o, const char* p)
    {
        return kelvarin::simd::copy_window<V, BodyEnds>(o, p);
    }
};
template class kelvarin::simd::dispatch<window_kernel<false>>;
template class kelvarin::simd::dispatch<window_kernel<true>>;

using namespace kelvarin;

namespace {

using simd::PAD;

constexpr size_t MAX_LEN = 2 * PAD;
constexpr size_t OFFSETS = 64;  // start offsets from a 64-byte boundary: every offset within every block

std::vector<simd::kernel_width> widths()
{
    std::vector<simd::kernel_width> all;
    for (int w = simd::SCALAR; w <= simd::widest_width(); ++w)
        all.push_back(simd::kernel_width(w));
    return all;
}

const char* width_name(simd::kernel_width w)
{
    static const char* const names[] = {"scalar", "16", "32"};
    static_assert(sizeof names / sizeof names[0] == simd::WIDTHS, "a name for each width");
    return names[w];
}

// Bytes that end right before an inaccessible page: a kernel that reads
// or writes past them faults.
class guarded {
public:
    guarded()
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = 2 * page_;
        base_ = static_cast<char*>(
            mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED)
            throw std::runtime_error("mmap");
        if (mprotect(base_ + size_, page_, PROT_NONE) != 0)
            throw std::runtime_error("mprotect");
    }
    ~guarded() { munmap(base_, size_ + page_); }
    guarded(const guarded&) = delete;
    guarded& operator=(const guarded&) = delete;

    // The last n bytes before the inaccessible page, all set to `fill`.
    char* last(size_t n, char fill)
    {
        char* p = base_ + size_ - n;
        std::memset(p, fill, n);
        return p;
    }

private:
    size_t page_ = 0;
    size_t size_ = 0;
    char* base_ = nullptr;
};

// `s` placed so that `offset` bytes after a 64-byte boundary it starts and
// at least PAD bytes of `pad` follow it, the last of them right before the
// inaccessible page. Returns where s starts.
const char* place(guarded& g, const std::string& s, size_t offset, const std::string& pad)
{
    size_t after = PAD + (2 * OFFSETS - offset - (s.size() + PAD) % OFFSETS) % OFFSETS;  // so that p % 64 == offset
    char* p = g.last(s.size() + after, '\0');
    for (size_t i = 0; i < after; ++i)
        p[s.size() + i] = pad[i % pad.size()];
    std::memcpy(p, s.data(), s.size());
    return p;
}

TEST(KernelSweep, DigitSkipStopsAtTheFirstOtherByte)
{
    guarded g;
    // The bytes right beside the digits, below and above them and with the
    // high bit set, end a run; digits after it must not extend it.
    const char ends[] = {'\0', '/', ':', ' ', 'x', static_cast<char>('0' | 0x80), static_cast<char>('9' | 0x80)};
    for (simd::kernel_width w : widths()) {
        auto skip = simd::dispatch<simd::skip_digits>::at(w);
        for (size_t len = 0; len <= MAX_LEN; ++len)
            for (size_t offset = 0; offset < OFFSETS; ++offset)
                for (char end : ends) {
                    std::string s(len, '0');
                    for (size_t i = 0; i < len; ++i)
                        s[i] = static_cast<char>('0' + (i * 7 + offset) % 10);
                    const char* p = place(g, s + end, offset, "5");
                    ASSERT_EQ(skip(simd::padded{p}) - p, static_cast<ptrdiff_t>(len))
                        << "width " << width_name(w) << ", " << len << " digits at offset " << offset << ", then "
                        << int(static_cast<unsigned char>(end));
                }
    }
}

// The body stop one byte at a time: a 0 byte, or the quote unless the byte
// before it is a backslash.
size_t body_stop_model(const std::string& s, char quote, bool after_backslash)
{
    for (size_t i = 0; i < s.size(); ++i) {
        bool escaped = i ? s[i - 1] == '\\' : after_backslash;
        if (s[i] == '\0' || (s[i] == quote && !escaped))
            return i;
    }
    return s.size();
}

TEST(KernelSweep, BodyStopAgreesWithAByteReading)
{
    guarded g;
    std::mt19937 rng(17);
    const char bytes[] = {'a', '\\', '\'', '"', '\\', 'b', 'c', 'd'};
    for (simd::kernel_width w : widths()) {
        auto stop = simd::dispatch<simd::body_stop>::at(w);
        for (size_t len = 0; len <= MAX_LEN; ++len)
            for (size_t offset = 0; offset < OFFSETS; ++offset)
                for (char quote : {'\'', '"'})
                    for (bool after_backslash : {false, true}) {
                        // Plain bytes and then the stop, an escaped quote
                        // right before it, and a random mix of stops and
                        // backslashes; each ended by the end marker.
                        std::string plain(len, 'a');
                        std::string escaped = len ? std::string(len - 1, 'a') + '\\' + quote : std::string();
                        std::string mixed;
                        for (size_t i = 0; i < len; ++i)
                            mixed += bytes[rng() % sizeof bytes];
                        for (const std::string& body : {plain + quote, plain, escaped, mixed}) {
                            std::string s = body + '\0';
                            const char* p = place(g, s, offset, std::string(1, quote) + '\0');
                            ASSERT_EQ(static_cast<size_t>(stop(simd::padded{p}, quote, after_backslash) - p),
                                      body_stop_model(s, quote, after_backslash))
                                << "width " << width_name(w) << ", offset " << offset << ", quote " << quote
                                << (after_backslash ? ", after a backslash" : "") << ", bytes '" << body << "'";
                        }
                    }
    }
}

TEST(KernelSweep, CopyWritesTheBytesAndStaysWithinThePadding)
{
    guarded from, to;
    for (simd::kernel_width w : widths()) {
        auto copy = simd::dispatch<simd::copy>::at(w);
        for (size_t len = 0; len <= MAX_LEN; ++len)
            for (size_t offset = 0; offset < OFFSETS; ++offset) {
                std::string s(len, '\0');
                for (size_t i = 0; i < len; ++i)
                    s[i] = static_cast<char>('A' + (i + offset) % 26);
                const char* in = place(from, s, offset, "#");
                // The output: the bytes before it marked, and its padding
                // the last bytes before the inaccessible page.
                char* o = to.last(len + PAD + 16, '=') + 16;
                char* end = copy(simd::padded_out{o}, simd::padded{in}, len);
                ASSERT_EQ(end, o + len);
                ASSERT_EQ(std::string(o, len), s)
                    << "width " << width_name(w) << ", " << len << " bytes at offset " << offset;
                ASSERT_EQ(std::string(o - 16, 16), std::string(16, '=')) << "written before the output";
            }
    }
}

TEST(KernelSweep, EscapeAsTheModelWhateverFollowsTheValue)
{
    guarded from, to;
    std::mt19937 rng(29);
    // Values of events and plain bytes; paddings that would change the
    // result if they counted: a quote after a trailing backslash, the rest
    // of an entity name, bytes a '<' would take.
    const char* const pieces[] = {"<", "\\", "&", "'", "amp;", "lt;", "quot;", "x", "yz", "\\'", "&apos;", "\xc3\xa9"};
    const std::string paddings[] = {"'amp;<\\&", "p;", "os;", "uot;", "t;"};
    for (simd::kernel_width w : widths()) {
        auto escape = simd::dispatch<simd::escape>::at(w);
        for (size_t len = 0; len <= MAX_LEN; ++len)
            for (size_t offset = 0; offset < OFFSETS; ++offset) {
                std::string v;
                while (v.size() < len)
                    v += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
                v.resize(len);
                const std::string want = model::strup(v);
                const std::string& pad = paddings[(len + offset) % (sizeof paddings / sizeof paddings[0])];
                const char* in = place(from, v, offset, pad);
                char* o = to.last(simd::ESCAPE_GROWTH * len + PAD, '=');
                simd::escape_result r = escape(simd::padded_out{o}, simd::padded{in}, 0, len, len);
                ASSERT_EQ(r.i, len);
                ASSERT_EQ(std::string(o, r.o), want) << "width " << width_name(w) << ", offset " << offset
                                                     << ", padding " << pad << ", value '" << v << "'";
            }
    }
}

// What escape_body does with the string from its first body byte, one
// byte at a time: finds the body's end (body_stop_model), and leaves the
// body to the two passes where that is a 0 byte, lies past `most`, or comes
// after a '<' whose run of five bytes holds an event. The '<' runs and the
// backslash-quote pairs are taken whole, as the escaper takes them.
bool left_to_two_passes(const std::string& s, size_t most)
{
    const std::string events("<&\\'\0", 5);
    size_t i = 0;
    for (;;) {
        char c = s[i];
        if (c == '\'')
            return i > most;
        if (c == '\0')
            return true;
        if (c == '<') {
            if (s.substr(i + 1, simd::TAG_RUN - 1).find_first_of(events) != std::string::npos)
                return true;
            i += simd::TAG_RUN;
        } else {
            i += c == '\\' && s[i + 1] == '\'' ? size_t{2} : size_t{1};
        }
    }
}

TEST(KernelSweep, BodyEscapeFindsTheEndAndEscapesAsTheModel)
{
    guarded from, to;
    std::mt19937 rng(41);
    // Bodies of events, escaped quotes, entity names, '<' runs and plain
    // bytes; half of them with pieces that may leave a body to the two
    // passes as well: a '<' with an event in its run, a quote or a 0 byte
    // (rarely: most of those bodies still run to their end).
    const char* const pieces[] = {"\\", "&",    "\\'", "amp;", "quot;", "x", "yz", "<br />", "\xc3\xa9",  // kept
                                  "<",  "<a\\", "'",   ""};  // may leave it; the last a 0 byte
    constexpr size_t KEPT = 9, ALL = sizeof pieces / sizeof pieces[0];
    for (simd::kernel_width w : widths()) {
        auto escape_body = simd::dispatch<escape_body_kernel>::at(w);
        for (size_t len = 0; len <= MAX_LEN; ++len)
            for (size_t offset = 0; offset < OFFSETS; ++offset) {
                bool kept_only = rng() % 2 == 0;
                std::string body;
                while (body.size() < len) {
                    size_t k = rng() % (kept_only ? KEPT : ALL);
                    if (k + 2 >= ALL && rng() % 8 != 0)
                        continue;
                    body += k + 1 == ALL ? std::string(1, '\0') : pieces[k];
                }
                body.resize(len);
                // The closing quote, what follows a text in a row, the end
                // marker; or, a quarter of the time, the end marker right
                // after the body, the data's end at most a window before
                // the inaccessible page (the body is then left to the two
                // passes, and a window read past that faults).
                bool cut = rng() % 4 == 0;
                std::string s = cut ? body + std::string(1, '\0') : body + "',0,'2011\0";
                size_t most = rng() % 4 == 0 ? rng() % (len + 1) : len + simd::TAG_RUN;
                const char* in = place(from, s, offset, "'<\\&");
                char* o = to.last(simd::ESCAPE_GROWTH * (most + simd::TAG_RUN) + PAD, '=');
                simd::body_escape r = escape_body(simd::padded_out{o}, simd::padded{in}, most);
                size_t end = body_stop_model(s, '\'', false);
                ASSERT_EQ(r.found, !left_to_two_passes(s, most)) << "width " << width_name(w) << ", offset " << offset
                                                                 << ", most " << most << ", body '" << body << "'";
                if (r.found) {
                    ASSERT_EQ(r.len, end);
                    ASSERT_EQ(std::string(o, r.o), model::strup(s.substr(0, end)))
                        << "width " << width_name(w) << ", offset " << offset << ", body '" << body << "'";
                }
            }
    }
}

// The escapers' windows at every width: for each byte value, a window of
// it copied as it is, and its mask all ones where the byte is an event and
// all zeros where it is not, in every lane. The events are told apart by a
// table lookup on a nibble, which another byte of that nibble must not pass;
// the escapers would still write the right bytes after a byte taken wrongly
// for an event, only with a turn more, so only the mask shows it.
TEST(KernelSweep, WindowMasksTheEventsOfEveryByteValue)
{
    constexpr size_t N = simd::ESCAPE_WINDOW;
    for (simd::kernel_width w : widths()) {
        auto escape_window = simd::dispatch<window_kernel<false>>::at(w);
        auto body_window = simd::dispatch<window_kernel<true>>::at(w);
        for (int b = 0; b < 256; ++b) {
            char c = static_cast<char>(b);
            bool escape_event = c == '<' || c == '&' || c == '\\';
            bool body_event = escape_event || c == '\'' || c == '\0';
            std::string in(N, c), out(N, '=');
            EXPECT_EQ(escape_window(out.data(), in.data()), escape_event ? ~uint64_t{0} : 0)
                << "width " << width_name(w) << ", byte " << b;
            EXPECT_EQ(out, in) << "width " << width_name(w) << ", byte " << b;
            out.assign(N, '=');
            EXPECT_EQ(body_window(out.data(), in.data()), body_event ? ~uint64_t{0} : 0)
                << "width " << width_name(w) << ", byte " << b;
            EXPECT_EQ(out, in) << "width " << width_name(w) << ", byte " << b;
        }
    }
}

// The run of rows at every width goes on into the next statement only
// through a whole head, right where the data holds one: a row, ";\n", the
// head with one byte changed (each in turn) or the data ending anywhere in
// it, then the next row. The data ends right before the padding and the
// inaccessible page, so that a head looked at past the data faults.
TEST(KernelSweep, RowRunCrossesIntoTheNextStatementOnlyThroughAWholeHead)
{
    guarded from;
    const std::string row = "1,13.5,52.25,'first',2,'2010-01-01 00:00:00','2009-01-01 00:00:00','Berlin')";
    const std::string head(STATEMENT_HEAD, STATEMENT_HEAD_LEN);
    const std::string line = row + ";\n" + head + " (" + row + ";\n";
    const size_t head_at = row.size() + 2, second_end = line.size() - 2;
    struct run_case {
        std::string data;
        bool crosses;
    };
    std::vector<run_case> cases = {{line, true}};
    for (size_t k = 0; k < STATEMENT_HEAD_LEN; ++k) {
        std::string changed = line;
        changed[head_at + k] ^= 0x20;
        cases.push_back({changed, false});
    }
    for (size_t cut = head_at; cut <= head_at + STATEMENT_HEAD_LEN + 1; ++cut)
        cases.push_back({line.substr(0, cut), false});
    for (simd::kernel_width w : widths()) {
        auto run = simd::dispatch<rows>::at(w);
        for (const run_case& c : cases)
            for (size_t offset = 0; offset < OFFSETS; offset += 7) {
                const char* in = place(from, c.data + '\0', offset, "INSERT (");
                bug_row r;
                row_run got = run(in, in + c.data.size(), &r, true);
                standard_output.discard();
                const std::string what = std::string("width ") + width_name(w) + ", offset " +
                                         std::to_string(offset) + ", " + std::to_string(c.data.size()) + " bytes";
                EXPECT_TRUE(got.after_row) << what;
                EXPECT_EQ(got.kept, c.crosses ? 2u : 1u) << what;
                EXPECT_EQ(got.next, in + (c.crosses ? second_end : row.size())) << what;
            }
    }
}

}  // namespace
