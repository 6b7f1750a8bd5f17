/*
 * Feeds the converter scripted input and catches its output in a temporary file, to be compared
 * with what the model computes for the same bytes. The input is a custom stdio stream whose read
 * callback walks a list of steps; the output goes through a write hook to the file attached last,
 * held in one static pointer.
 */
#include "fault_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "src/yy.h"
#include "src/frame.h"
#include "src/allocation.h"
#include "memory_io.h"
#include "model.h"
#include "src/output.h"
#include "src/strup.h"

using namespace kelvarin;

namespace fault {

void reset()
{
    memory_io::reset_program_state();
    memory_io::stop();
    kv_malloc_hook = std::malloc;
    kv_realloc_hook = std::realloc;
}

namespace {

ssize_t scripted_read(void* cookie, char* buf, size_t size)
{
    auto* s = static_cast<scripted_input*>(cookie);
    ++s->reads;
    size_t limit = size;
    if (s->next_step < s->steps.size()) {
        // A step is used up by one call, even when it fails or the caller's buffer is smaller:
        // deliver(9000) met by a 4096-byte request gives 4096 bytes, and the next call takes the
        // next step.
        step st = s->steps[s->next_step++];
        if (st.error != 0) {
            errno = st.error;
            return -1;
        }
        if (st.max_bytes < limit)
            limit = st.max_bytes;
    } else if (s->then_fail != 0) {
        errno = s->then_fail;
        return -1;
    }
    // Once the data is used up n is 0, which stdio takes as the end of file.
    size_t left = s->data.size() - s->pos;
    size_t n = limit < left ? limit : left;
    std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
}

}  // namespace

FILE* scripted_input::open()
{
    cookie_io_functions_t io{};
    io.read = scripted_read;
    return fopencookie(this, "r", io);
}

namespace {
FILE* output_target = nullptr;

ssize_t write_to_output_file(int, const void* buf, size_t n)
{
    return ::write(fileno(output_target), buf, n);
}
}  // namespace

output_file::output_file() : file_(std::tmpfile()) {}

output_file::~output_file()
{
    // A file attached later stays the target when this one goes.
    if (output_target == file_)
        output_target = nullptr;
    if (file_)
        std::fclose(file_);
}

void output_file::attach()
{
    output_target = file_;
    out_write_hook = write_to_output_file;
}

std::string output_file::contents() const
{
    std::string s;
    if (!file_)
        return s;
    char buf[4096];
    off_t at = 0;
    ssize_t n;
    // pread leaves the file offset alone, which a forked child shares, so reading never moves
    // where the next write lands.
    while ((n = ::pread(fileno(file_), buf, sizeof buf, at)) > 0) {
        s.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return s;
}

std::string expected_document(const std::string& input)
{
    return model::convert(input).out;
}

std::string expected_unclosed(const std::string& delivered)
{
    std::string doc = model::convert(delivered).out;
    return doc.substr(0, doc.size() - model::doc_tail.size());
}

std::string head()
{
    return model::head();
}

std::string row_line(int id, const std::string& text)
{
    return head() + " (" + std::to_string(id) + ",13.4,52.5,'" + text +
           "',0,'2009-01-01 10:00:00','2008-12-31 09:00:00','Berlin');\n";
}

}  // namespace fault
