// Faults of the input: interrupted and short block reads, which the scanner
// rides out, and read errors of files and terminals, which end the process
// with "input in flex scanner failed", status 2, and the document flushed up
// to the last complete element but not closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include "src/conversion.h"
#include "fault_support.h"
#include "src/yy.h"
#include "src/output.h"

using namespace kelvarin;

namespace {

using fault::deliver;
using fault::fail_with;
using std::string;

const char READ_FAILED[] = "^input in flex scanner failed\n$";

class InputFault : public ::testing::Test {
protected:
    void SetUp() override { fault::reset(); }
    void TearDown() override
    {
        fault::reset();
        if (stream_)
            std::fclose(stream_);
    }

    // Makes `in` the scanner's input, read through plain fread.
    void use(fault::scripted_input& in)
    {
        stream_ = in.open();
        ASSERT_NE(stream_, nullptr);
        yyin = stream_;
    }

    FILE* stream_ = nullptr;
};

// Two statement lines, the second with a value that outgrows the first
// buffer, so that reads happen at a token start, inside tokens and while
// the buffer grows.
string two_lines()
{
    return fault::row_line(1, "it\\'s & <b>") + fault::row_line(2, string(20000, 'x'));
}

// Interrupted reads, and reads of a non-blocking descriptor that has nothing
// to give yet, are made again: both are a pause, not a failure of the data.
TEST_F(InputFault, InterruptedAndWouldBlockReadsAreRepeated)
{
    const string input = two_lines();
    const size_t in_head = fault::head().size() - 3;
    const struct {
        const char* name;
        std::vector<fault::step> steps;
    } cases[] = {
        {"before the first byte", {fail_with(EINTR)}},
        {"several times in a row", {fail_with(EINTR), fail_with(EINTR), fail_with(EINTR)}},
        // The stream delivers bytes and then the interruption within one
        // block read: the read returns those bytes with the error indicator
        // set, and the end of file that follows later is no failure.
        {"after some bytes of a read", {deliver(in_head), fail_with(EINTR)}},
        {"inside a token and again inside the long value",
         {deliver(in_head), fail_with(EINTR), deliver(9000), fail_with(EINTR), deliver(1),
          fail_with(EINTR)}},
        {"nothing there yet", {fail_with(EAGAIN), fail_with(EAGAIN)}},
        {"nothing more there yet, after some bytes of a read",
         {deliver(in_head), fail_with(EAGAIN), deliver(9000), fail_with(EWOULDBLOCK)}},
        {"both, inside the long value",
         {deliver(9000), fail_with(EAGAIN), fail_with(EINTR), deliver(7), fail_with(EAGAIN)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault::reset();
        fault::scripted_input in{input, c.steps};
        use(in);
        fault::output_file out;
        out.attach();
        EXPECT_EQ(run_conversion(), 0);
        EXPECT_EQ(out.contents(), fault::expected_document(input));
        EXPECT_EQ(in.next_step, c.steps.size()) << "every scripted interruption happened";
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

// The block read through the hook hands back fewer bytes than asked, also
// a single 0 byte or a read that ends on one; none of these is the end.
size_t reads_seen = 0;
size_t short_fread(void* buf, size_t size, size_t count, FILE* in)
{
    ++reads_seen;
    size_t most = 1 + reads_seen % 3;
    return std::fread(buf, size, std::min(count, most), in);
}

TEST_F(InputFault, ShortReadsAreNotTheEndOfInput)
{
    string zero(1, '\0');
    const string input = fault::row_line(1, "a" + zero + "b") + fault::head() + zero + " " +
                         fault::row_line(2, "c").substr(fault::head().size());
    fault::scripted_input in{input, {}};
    use(in);
    read_block_hook = short_fread;
    reads_seen = 0;
    fault::output_file out;
    out.attach();
    run_conversion();
    EXPECT_EQ(out.contents(), fault::expected_document(input));
    EXPECT_GE(reads_seen, input.size() / 3);
}

TEST_F(InputFault, ReadErrorEndsTheRunWithTheDocumentUnclosedDeathTest)
{
    const string line1 = fault::row_line(1, "one");
    const string line2 = fault::row_line(2, "two");
    const string input = line1 + line2 + line1;
    const size_t row2_end = line1.size() + line2.size() - 2;  // right after the RPAREN
    const struct {
        const char* name;
        size_t delivered;
    } cases[] = {
        {"at the first read", 0},
        {"inside the head of the second line", line1.size() + 50},
        {"right after the second row", row2_end},
        {"inside the last value of the second row", row2_end - 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fault::reset();
        fault::scripted_input in{input, {deliver(c.delivered)}, EIO};
        if (c.delivered == 0)
            in.steps.clear();
        use(in);
        fault::output_file out;
        out.attach();
        EXPECT_EXIT(run_conversion(), ::testing::ExitedWithCode(2), READ_FAILED);
        EXPECT_EQ(out.contents(), fault::expected_unclosed(input.substr(0, c.delivered)));
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

// A pseudo-terminal pair; the tests skip where none can be had.
struct pty_pair {
    int master = -1;
    int slave = -1;
    bool open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        const char* name = ptsname(master);
        slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
        if (slave < 0)
            return false;
        termios t{};
        if (tcgetattr(slave, &t) != 0)
            return false;
        cfmakeraw(&t);  // bytes pass unchanged, nothing is echoed
        return tcsetattr(slave, TCSANOW, &t) == 0;
    }
    ~pty_pair()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
};

// Reading the master side of a terminal pair whose other side is closed
// gives what was written there, then EIO: a terminal read error after a
// complete line and part of the next.
TEST_F(InputFault, TerminalReadErrorDeathTest)
{
    pty_pair pty;
    if (!pty.open())
        GTEST_SKIP() << "no pseudo-terminal available";
    const string line1 = fault::row_line(1, "one");
    const string sent = line1 + fault::row_line(2, "two").substr(0, 130);
    ASSERT_EQ(write(pty.slave, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    close(pty.slave);
    pty.slave = -1;

    stream_ = fdopen(pty.master, "r");
    ASSERT_NE(stream_, nullptr);
    pty.master = -1;  // the stream owns it now
    yyin = stream_;
    fault::output_file out;
    out.attach();
    EXPECT_EXIT(run_conversion(), ::testing::ExitedWithCode(2), READ_FAILED);
    EXPECT_EQ(out.contents(), fault::expected_unclosed(sent));
}

void on_alarm(int) {}

// A signal that interrupts a terminal read is not retried: the read fails.
void convert_with_interrupted_terminal_read()
{
    struct sigaction sa {};
    sa.sa_handler = on_alarm;
    sa.sa_flags = 0;  // no SA_RESTART: the blocked read returns EINTR
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    // Repeating, in case the first one comes before the read has begun.
    itimerval t{};
    t.it_value.tv_usec = 50000;
    t.it_interval.tv_usec = 50000;
    setitimer(ITIMER_REAL, &t, nullptr);
    run_conversion();
}

TEST_F(InputFault, InterruptedTerminalReadDeathTest)
{
    pty_pair pty;
    if (!pty.open())
        GTEST_SKIP() << "no pseudo-terminal available";
    const string line1 = fault::row_line(1, "one");
    ASSERT_EQ(write(pty.master, line1.data(), line1.size()), static_cast<ssize_t>(line1.size()));
    // The slave has one line to read and then nothing: the next read blocks
    // until the alarm interrupts it.
    stream_ = fdopen(dup(pty.slave), "r");
    ASSERT_NE(stream_, nullptr);
    yyin = stream_;
    fault::output_file out;
    out.attach();
    EXPECT_EXIT(convert_with_interrupted_terminal_read(), ::testing::ExitedWithCode(2),
                READ_FAILED);
    EXPECT_EQ(out.contents(), fault::expected_unclosed(line1));
}

}  // namespace
