/*
 * Replaces the program's block read and its output write with functions that work on strings,
 * through two global hooks. start resets the program, points source at the caller's data and sets
 * the hooks; stop puts fread and write back. The counters and the output outlast stop and can be
 * read until the next start.
 */
#include "memory_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "src/yy.h"
#include "src/output.h"
#include "src/strup.h"
#include "seams.h"

using namespace kelvarin;

namespace memory_io {
namespace {

struct source_state {
    // Not owned: the caller's string is read in place, without a copy.
    const std::string* data = nullptr;
    size_t pos = 0;
    cut_source next_cut;
    size_t reads = 0;
    std::vector<size_t> requests;
} source;

std::string output;

size_t read_from_memory(void* buf, size_t size, size_t count, FILE*)
{
    size_t want = size * count;
    source.requests.push_back(want);
    size_t left = source.data->size() - source.pos;
    size_t n = want < left ? want : left;
    if (source.next_cut) {
        size_t cut = source.next_cut();
        // A cut only shortens a read, and 0 leaves it whole, so 0 bytes are returned only at the
        // end of the data or for an empty request. With 6 bytes left, 8 wanted and a cut of 3, n
        // goes from 6 to 3.
        if (cut > 0 && cut < n)
            n = cut;
    }
    std::memcpy(buf, source.data->data() + source.pos, n);
    source.pos += n;
    ++source.reads;
    return n;
}

ssize_t write_to_string(int, const void* buf, size_t n)
{
    output.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
}

// yyin must be a real stream: the scanner asks it for errors and a descriptor.
FILE* null_stream()
{
    static FILE* f = std::fopen("/dev/null", "r");
    return f;
}

}  // namespace

void reset_program_state()
{
    reset_default_scanner();
    standard_output.discard();
    standard_output.set_up(standard_output.capacity, false);
    std::free(glob_bu);
    glob_bu = nullptr;
    // Pointer and size are cleared together so that no size outlives its freed block.
    glob_busize = 0;
}

void start(const std::string& data, cut_source next_cut)
{
    reset_program_state();
    source = source_state{&data, 0, std::move(next_cut), 0, {}};
    output.clear();
    read_block_hook = read_from_memory;
    yyin = null_stream();
    out_write_hook = write_to_string;
}

void stop()
{
    read_block_hook = std::fread;
    out_write_hook = ::write;
}

void make_scratch_buffer()
{
    // Call this after start, whose reset would free the buffer; an existing block is not freed
    // here.
    glob_busize = GLOB_BU_INITIAL;
    glob_bu = static_cast<char*>(std::malloc(GLOB_BU_INITIAL));
}

size_t consumed() { return source.pos; }
size_t reads() { return source.reads; }
const std::vector<size_t>& requests() { return source.requests; }
const std::string& captured() { return output; }

}  // namespace memory_io
