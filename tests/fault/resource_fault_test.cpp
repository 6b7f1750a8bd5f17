// Faults of memory and of standard output: a failed allocation at each place
// that allocates, and writes that fail, come short or are interrupted.
// Every failure ends the process with one message and status 2, never with a
// crash, and the document is flushed up to its last complete element.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "src/conversion.h"
#include "fault_support.h"
#include "src/yy.h"
#include "src/allocation.h"
#include "model.h"
#include "src/output.h"
#include "src/strup.h"

using namespace kelvarin;

namespace {

using std::string;

class ResourceFault : public ::testing::Test {
protected:
    void SetUp() override { fault::reset(); }
    void TearDown() override
    {
        fault::reset();
        if (stream_)
            std::fclose(stream_);
        stream_ = nullptr;
    }

    void use_input(const string& data)
    {
        input_ = fault::scripted_input{data, {}};
        if (stream_)
            std::fclose(stream_);
        stream_ = input_.open();
        yyin = stream_;
    }

    fault::scripted_input input_;
    FILE* stream_ = nullptr;
};

// ---- memory ----------------------------------------------------------------

// Allocation calls, malloc and realloc alike, counted from 1; the one
// numbered fail_at gets nothing (0: none fails).
long alloc_calls = 0;
long fail_at = 0;

void* counting_malloc(size_t n)
{
    return ++alloc_calls == fail_at ? nullptr : std::malloc(n);
}

void* counting_realloc(void* p, size_t n)
{
    return ++alloc_calls == fail_at ? nullptr : std::realloc(p, n);
}

void fail_allocation(long n)
{
    alloc_calls = 0;
    fail_at = n;
    kv_malloc_hook = counting_malloc;
    kv_realloc_hook = counting_realloc;
}

const char BUFFER_FAILED[] = "^out of dynamic memory in yy_create_buffer\\(\\)\n$";
const char GROWTH_FAILED[] = "^fatal error - scanner input buffer overflow\n$";
const char NO_MEMORY[] = "^error: out of memory\n$";

// The scanner's first token with yylex, which copies the value.
void lex_one()
{
    yylex();
}

void escape(const string& value)
{
    glob_busize = GLOB_BU_INITIAL;
    glob_bu = static_cast<char*>(std::malloc(GLOB_BU_INITIAL));
    std::free(strup(value.c_str()));
}

void run_main()
{
    kelvarin_main(1);
}

enum class action { convert, lex, escape, main };

TEST_F(ResourceFault, FailedAllocationAtEachPlaceDeathTest)
{
    const string short_row = fault::row_line(1, "short");
    const string long_row = fault::row_line(2, string(40000, 'v'));
    const struct {
        const char* place;
        action what;
        string input;  // the dump, or the value for strup
        long fail;     // the allocation call that fails
        const char* message;
        string output; // what standard output holds afterwards
    } cases[] = {
        {"buffer storage", action::convert, short_row, 1, BUFFER_FAILED, model::doc_head},
        {"side storage for the values of a row cut by a read", action::convert,
         short_row + long_row, 2, NO_MEMORY, fault::expected_unclosed(short_row)},
        {"first growth for a long token", action::convert, short_row + long_row, 3,
         GROWTH_FAILED, fault::expected_unclosed(short_row)},
        {"second growth for a long token", action::convert, short_row + long_row, 4,
         GROWTH_FAILED, fault::expected_unclosed(short_row)},
        {"yylval copy", action::lex, "12,", 2, NO_MEMORY, ""},
        {"strup scratch buffer", action::escape, string(3000, 's'), 1, NO_MEMORY, ""},
        {"strup result, scratch kept", action::escape, "fish & chips", 1, NO_MEMORY, ""},
        {"strup result, scratch replaced", action::escape, string(3000, 's'), 2, NO_MEMORY, ""},
        {"buffer storage in main, after the head", action::main, "", 1, BUFFER_FAILED, model::doc_head},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        fault::reset();
        use_input(c.input);
        fault::output_file out;
        out.attach();
        auto run = [&] {
            fail_allocation(c.fail);
            switch (c.what) {
            case action::convert: run_conversion(); break;
            case action::lex: lex_one(); break;
            case action::escape: escape(c.input); break;
            case action::main: run_main(); break;
            }
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(2), c.message);
        EXPECT_EQ(out.contents(), c.output);
    }
}

// Whichever allocation of a whole run fails, the end is one of the known
// messages with status 2, and the document stops after a complete element.
TEST_F(ResourceFault, EveryAllocationOfARunCanFailCleanlyDeathTest)
{
    const string input = fault::row_line(1, "a") + fault::row_line(2, string(70000, 'w')) +
                         fault::row_line(3, "c");
    const string full = fault::expected_document(input);

    use_input(input);
    fault::output_file counted;
    counted.attach();
    fail_allocation(0);
    run_conversion();
    const long total = alloc_calls;
    ASSERT_EQ(counted.contents(), full);
    ASSERT_GE(total, 5) << "storage, side storage and three growths";

    const char* any_failure =
        "^(out of dynamic memory in yy_create_buffer\\(\\)|"
        "fatal error - scanner input buffer overflow|error: out of memory)\n$";
    for (long k = 1; k <= total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        fault::reset();
        use_input(input);
        fault::output_file out;
        out.attach();
        EXPECT_EXIT((fail_allocation(k), run_conversion()), ::testing::ExitedWithCode(2),
                    any_failure);
        string got = out.contents();
        EXPECT_EQ(full.compare(0, got.size(), got), 0) << "a prefix of the document";
        // Nothing at all when the scratch buffer, made before the head, fails.
        bool at_boundary = got.empty() || got == model::doc_head ||
                           (got.size() > 11 && got.compare(got.size() - 11, 11, "  </node>\n\n") == 0);
        EXPECT_TRUE(at_boundary) << got.substr(got.size() > 40 ? got.size() - 40 : 0);
    }
}

// ---- standard output -------------------------------------------------------

// A dump whose document is several times the output buffer.
string big_dump()
{
    string s;
    for (int i = 0; i < 1500; ++i)
        s += fault::row_line(i, "row & text <b>" + std::to_string(i) + "</b>");
    return s;
}

long write_calls = 0;
long write_fail_at = 0;
int write_errno = 0;
bool write_returns_zero = false;
string written;

ssize_t failing_write(int, const void* buf, size_t n)
{
    if (++write_calls == write_fail_at) {
        if (write_returns_zero)
            return 0;
        errno = write_errno;
        return -1;
    }
    written.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
}

string cannot_write(int err)
{
    return string("^error: cannot write standard output: ") + std::strerror(err) + "\n$";
}

TEST_F(ResourceFault, FailedWriteDeathTest)
{
    const string small = fault::row_line(1, "x");
    const string big = big_dump();
    const struct {
        const char* name;
        string input;
        long fail;
        int err;  // 0: the write returns 0 bytes
    } cases[] = {
        {"final flush, disk full", small, 1, ENOSPC},
        {"first block of a long document", big, 1, ENOSPC},
        {"a later block", big, 2, ENOSPC},
        {"output closed", small, 1, EPIPE},
        {"a write that takes nothing", small, 1, 0},
    };
    const string full_big = fault::expected_document(big);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault::reset();
        use_input(c.input);
        auto run = [&] {
            write_calls = 0;
            write_fail_at = c.fail;
            write_errno = c.err;
            write_returns_zero = c.err == 0;
            written.clear();
            out_write_hook = failing_write;
            run_conversion();
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(2), cannot_write(c.err ? c.err : EIO));
    }
    // Where a later block fails, the blocks before it went out whole.
    fault::reset();
    use_input(big);
    write_calls = 0;
    write_fail_at = 0;
    written.clear();
    out_write_hook = failing_write;
    run_conversion();
    EXPECT_EQ(written, full_big);
    EXPECT_GE(write_calls, 3) << "the document takes several blocks";
}

// Writes that take only part of what they are given, or are interrupted
// before taking anything, are continued until everything is out.
long flaky_calls = 0;
ssize_t flaky_write(int, const void* buf, size_t n)
{
    ++flaky_calls;
    if (flaky_calls % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    size_t most = static_cast<size_t>(flaky_calls % 7 + 1) * 10;
    size_t part = flaky_calls % 5 == 0 ? 1 : n < most ? n : most;
    written.append(static_cast<const char*>(buf), part);
    return static_cast<ssize_t>(part);
}

TEST_F(ResourceFault, PartialAndInterruptedWritesAreContinued)
{
    for (const string& input : {fault::row_line(1, "x"), big_dump()}) {
        fault::reset();
        use_input(input);
        written.clear();
        flaky_calls = 0;
        out_write_hook = flaky_write;
        EXPECT_EQ(run_conversion(), 0);
        EXPECT_EQ(written, fault::expected_document(input));
        EXPECT_GT(flaky_calls, 3);
    }
}

// The command that starts the built program: the words of KELVARIN_RUNNER
// (in a cross build the emulator), then the binary.
std::vector<string> binary_command()
{
    std::vector<string> words;
    const char* runner = std::getenv("KELVARIN_RUNNER");
    std::istringstream split(runner ? runner : "");
    for (string word; split >> word;)
        words.push_back(word);
    words.push_back(KELVARIN_BINARY);
    return words;
}

// The real program with standard output on a full device.
TEST(ResourceFaultBinary, FullDeviceGivesMessageAndStatus2)
{
    std::vector<string> command = binary_command();
    std::vector<char*> argv;
    for (string& word : command)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int full = open("/dev/full", O_WRONLY);
    if (full < 0)
        GTEST_SKIP() << "no /dev/full";
    FILE* in = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_TRUE(in && err);
    string dump = fault::row_line(1, "x");
    ASSERT_EQ(std::fwrite(dump.data(), 1, dump.size(), in), dump.size());
    std::fflush(in);
    lseek(fileno(in), 0, SEEK_SET);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fileno(in), 0);
        dup2(full, 1);
        dup2(fileno(err), 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 127) << "could not start " << command.front()
                                        << " (a cross build runs it through KELVARIN_RUNNER)";
    EXPECT_EQ(WEXITSTATUS(status), 2);
    string msg(256, '\0');
    ssize_t n = pread(fileno(err), &msg[0], msg.size(), 0);
    msg.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(msg, string("error: cannot write standard output: ") + std::strerror(ENOSPC) + "\n");
    close(full);
    std::fclose(in);
    std::fclose(err);
}

}  // namespace
