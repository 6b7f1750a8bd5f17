#include "dump_segments.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../pages.h"
#include "../wait_ready.h"
#include "../write_loop.h"
#include "failure.h"
#include "messages.h"
#include "output.h"

namespace kelvarin::strict {

unsigned dump_threads(const run_options& options)
{
    if (options.report == report_level::each || in_read_hook != ::read || out_write_hook != ::write)
        return 1;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    int cpus = CPU_COUNT(&set);
    return cpus < 2 ? 1 : static_cast<unsigned>(cpus < 8 ? cpus : 8);
}

namespace {

// How a stretch's reader is stopped from outside: its guess was dropped.
struct dropped_stretch {};
// A read of standard input failed where the stretch was to go on.
struct read_failure {
    int err;
};

// Buffers of one size, used again and again. They lie in one mapping
// that starts on a huge-page boundary, so that the system may back it with
// huge pages: a run then takes a few page faults where fresh heap buffers
// for every stretch took thousands. More come from the heap if need be.
class buffer_pool {
public:
    buffer_pool(size_t size, size_t count) : size_(size)
    {
        mapping_bytes_ = size * count + HUGE_PAGE;
        mapping_ = pages_new(mapping_bytes_);
        if (!mapping_)
            return;
        uintptr_t at = reinterpret_cast<uintptr_t>(mapping_);
        char* first = mapping_ + ((HUGE_PAGE - at % HUGE_PAGE) % HUGE_PAGE);
        for (size_t k = count; k-- > 0;)
            free_.push_back(first + k * size);
    }
    ~buffer_pool()
    {
        if (mapping_)
            pages_free(mapping_, mapping_bytes_);
    }
    buffer_pool(const buffer_pool&) = delete;
    buffer_pool& operator=(const buffer_pool&) = delete;

    // The start of the first whole huge page in the mapping, or nullptr.
    char* aligned() const { return free_.empty() ? nullptr : free_.back(); }

    char* get()
    {
        if (free_.empty()) {
            heap_.emplace_back(new char[size_]);
            return heap_.back().get();
        }
        char* b = free_.back();
        free_.pop_back();
        return b;
    }
    void put(char* b) { free_.push_back(b); }

private:
    static constexpr size_t HUGE_PAGE = size_t{2} * 1024 * 1024;
    const size_t size_;
    size_t mapping_bytes_;
    char* mapping_;
    std::vector<char*> free_;
    std::vector<std::unique_ptr<char[]>> heap_;
};

class threaded_run;

// One stretch of the dump, from its guessed start to where its reader
// stops. Its fields past the first block are guarded by the run's lock.
class stretch_task final : public input_feed, public out_drain, public stretch_bounds {
public:
    stretch_task(threaded_run& owner, uint64_t at, statement_context context)
        : run(owner), start(at), assumed(std::move(context)), fetched_to(at)
    {
    }

    size_t fetch(char* dst, size_t n) override;
    char* spare() override;
    void take(char* buffer, size_t n) override;
    bool reached(uint64_t offset, const statement_context& context) override;
    void context_changed(const statement_context& context) override;

    // The first byte this stretch may still fetch, which the ring keeps;
    // UINT64_MAX when it fetches no more. A dropped reader may be copying
    // from the ring until it sees that it is dropped.
    uint64_t hold() const
    {
        if (state == stretch_state::reading || (state == stretch_state::waiting && !dropped))
            return fetched_to;
        return UINT64_MAX;
    }

    threaded_run& run;
    const uint64_t start;
    const statement_context assumed;

    enum class stretch_state { waiting, reading, done } state = stretch_state::waiting;
    bool dropped = false;  // its guess was found wrong: nothing of it is used
    bool turn = false;     // its output is the one being written
    uint64_t fetched_to;
    std::deque<std::pair<char*, size_t>> output;  // buffers of complete elements not written yet
    size_t output_bytes = 0;
    // Set when it is done:
    stretch_end end;
    dump_counts counts;
    bool read_failed = false;
    int read_error = 0;
    stretch_task* next = nullptr;  // where it stopped: the stretch that goes on

    // Its reader's own: the guessed starts it has not passed yet.
    std::list<stretch_task>::iterator self;
};

class threaded_run {
public:
    threaded_run(input_source& in, const run_options& options, unsigned threads, const stretch_sizes& sizes)
        : in_(in), options_(options), threads_(threads), sizes_(sizes), ring_size_(sizes.ring),
          ring_memory_(sizes.ring, 1), ring_(ring_memory_.aligned()),
          outputs_(OUT_CAPACITY, sizes.waiting / OUT_CAPACITY + 2 * size_t{threads} + 2),
          inputs_(INPUT_BYTES, threads + 2), published_(usual_context())
    {
    }
    ~threaded_run() = default;
    threaded_run(const threaded_run&) = delete;
    threaded_run& operator=(const threaded_run&) = delete;

    // False when there was no memory for the ring.
    bool ready() const { return ring_ != nullptr; }
    int convert(dump_counts& counts);
    bool reader_left() const { return reader_left_; }

    // For the stretches, under no lock:
    size_t fetch(stretch_task& s, char* dst, size_t n);
    void take(stretch_task& s, char* buffer, size_t n);
    char* spare_output();
    bool reached(stretch_task& s, uint64_t offset, const statement_context& context);
    void context_changed(const statement_context& context);

private:
    void read_ahead();
    void mark_starts();
    void work();
    void read_stretch(stretch_task& s);
    uint64_t keep_from() const;
    // The bytes a stretch may read: those read, up to a line feed whose
    // next line may yet turn out to start a guess (too little of it is
    // read to tell). A reader that got past it would miss that start.
    uint64_t readable_to() const { return input_ended_ || read_error_ != 0 ? read_to_ : readable_to_; }
    void find_starts();
    stretch_task* next_after(const stretch_task& s);
    void drop_after(stretch_task& s, uint64_t before);
    void drop(stretch_task& s);
    std::list<stretch_task>::iterator forget_if_idle(std::list<stretch_task>::iterator it);
    char byte_at(uint64_t offset) const { return ring_[offset % ring_size_]; }
    // Buffers are used again rather than allocated anew, so that their
    // pages are not faulted in for every stretch. Under the lock.
    void give_back(char* output_buffer) { outputs_.put(output_buffer); }

    input_source& in_;
    const run_options& options_;
    const unsigned threads_;
    const stretch_sizes sizes_;

    std::mutex mutex_;
    // What each kind of thread waits for, under mutex_:
    std::condition_variable data_;     // a reader: bytes read, the end, or its drop
    std::condition_variable room_;     // the reading thread: room in the ring
    std::condition_variable work_;     // a worker: a stretch to read, or the end
    std::condition_variable written_;  // the writer: output of the stretch in turn, or its end
    std::condition_variable turn_;     // a reader with output held: its turn, room, or its drop
    // Byte k of the dump at k % ring_size_.
    const size_t ring_size_;
    buffer_pool ring_memory_;
    char* const ring_;
    uint64_t read_to_ = 0;  // the bytes read so far
    bool input_ended_ = false;
    int read_error_ = 0;  // the read at read_to_ failed so
    bool stopping_ = false;
    bool in_read_ = false;  // the reading thread waits in a read
    bool reader_left_ = false;
    // ... and was left to it at the end
    std::list<stretch_task> stretches_;  // in the order of their starts, from the one being written
    static constexpr size_t INPUT_BYTES = (IN_CAPACITY + IN_PAD + 4095) / 4096 * 4096;
    buffer_pool outputs_;
    buffer_pool inputs_;
    size_t waiting_bytes_ = 0;     // output of stretches before their turn
    statement_context published_;  // the context a new guess assumes
    // The search for the next start: every line feed before search_from_
    // has been looked at.
    uint64_t search_from_ = 0;
    uint64_t readable_to_ = 0;
    uint64_t last_start_ = 0;
};

size_t stretch_task::fetch(char* dst, size_t n)
{
    return run.fetch(*this, dst, n);
}

char* stretch_task::spare()
{
    return run.spare_output();
}

void stretch_task::take(char* buffer, size_t n)
{
    run.take(*this, buffer, n);
}

bool stretch_task::reached(uint64_t offset, const statement_context& context)
{
    return run.reached(*this, offset, context);
}

void stretch_task::context_changed(const statement_context& context)
{
    run.context_changed(context);
}

char* threaded_run::spare_output()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_.get();
}

uint64_t threaded_run::keep_from() const
{
    // The bytes from search_from_ are still to be searched for starts.
    uint64_t from = std::min(read_to_, search_from_);
    for (const stretch_task& s : stretches_)
        from = std::min(from, s.hold());
    return from;
}

// The first stretch after s that is not dropped, or nullptr.
stretch_task* threaded_run::next_after(const stretch_task& s)
{
    for (auto it = std::next(s.self); it != stretches_.end(); ++it)
        if (!it->dropped)
            return &*it;
    return nullptr;
}

// s's output is not wanted: its buffers go back.
void threaded_run::drop(stretch_task& s)
{
    if (!s.dropped) {
        data_.notify_all();
        room_.notify_one();
        turn_.notify_all();
    }
    s.dropped = true;
    for (auto& b : s.output)
        give_back(b.first);
    if (!s.turn)
        waiting_bytes_ -= s.output_bytes;
    s.output.clear();
    s.output_bytes = 0;
}

// Drops every stretch after s that starts before `before`. Those that no
// reader has taken leave the list at once: a reader that goes on over many
// wrong guesses (a quote left open, say) would otherwise walk them all again
// at every line it passes.
void threaded_run::drop_after(stretch_task& s, uint64_t before)
{
    for (auto it = std::next(s.self); it != stretches_.end() && it->start < before;) {
        drop(*it);
        it = forget_if_idle(it);
    }
}

// A dropped stretch that no reader holds is needed no more: no later
// stretch is written after it, and no reader points to it.
std::list<stretch_task>::iterator threaded_run::forget_if_idle(std::list<stretch_task>::iterator it)
{
    if (it->dropped && it->state != stretch_task::stretch_state::reading && !stopping_)
        return stretches_.erase(it);
    return std::next(it);
}

size_t threaded_run::fetch(stretch_task& s, char* dst, size_t n)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (s.dropped)
            throw dropped_stretch{};
        if (s.fetched_to < readable_to())
            break;
        if (read_error_ != 0)
            throw read_failure{read_error_};
        if (input_ended_)
            return 0;
        // Guesses that start in the bytes this stretch has read may hold
        // the ring full; this reader decides about them itself when it
        // gets there, by reading on.
        if (read_to_ - keep_from() >= ring_size_)
            drop_after(s, s.fetched_to);
        data_.wait(lock);
    }
    uint64_t from = s.fetched_to;
    size_t got = static_cast<size_t>(std::min<uint64_t>(n, readable_to() - from));
    lock.unlock();
    // The bytes from `from` stay in the ring while this stretch holds them.
    size_t at = static_cast<size_t>(from % ring_size_);
    size_t first = std::min(got, ring_size_ - at);
    std::memcpy(dst, ring_ + at, first);
    std::memcpy(dst + first, ring_, got - first);
    lock.lock();
    s.fetched_to = from + got;
    // The starts guessed so far in what it has read are its to check.
    stretch_task* next = next_after(s);
    s.watch = next ? next->start : UINT64_MAX;
    room_.notify_one();
    return got;
}

void threaded_run::take(stretch_task& s, char* buffer, size_t n)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (n == 0) {
        give_back(buffer);
        return;
    }
    // The stretches that are not the one being written hold so much output
    // at most: the rest waits for its turn.
    turn_.wait(lock, [&] { return s.dropped || s.turn || waiting_bytes_ < sizes_.waiting; });
    if (s.dropped) {
        give_back(buffer);
        throw dropped_stretch{};
    }
    if (!s.turn)
        waiting_bytes_ += n;
    s.output_bytes += n;
    s.output.emplace_back(buffer, n);
    if (s.turn)
        written_.notify_one();
}

bool threaded_run::reached(stretch_task& s, uint64_t offset, const statement_context& context)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (s.dropped)
        throw dropped_stretch{};
    // Guessed starts passed inside a statement, or in a comment, are wrong.
    drop_after(s, offset);
    stretch_task* next = next_after(s);
    if (next && next->start == offset) {
        if (next->assumed == context) {
            s.next = next;
            return true;
        }
        // Read in another context: this reader goes on over it.
        drop(*next);
        forget_if_idle(next->self);
        next = next_after(s);
    }
    s.watch = next ? next->start : UINT64_MAX;
    return false;
}

void threaded_run::context_changed(const statement_context& context)
{
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = context;
    published_.seen_bugs = true;
}

// The reading thread: standard input into the ring, as far as the
// stretches let it, and the starts it guesses.
void threaded_run::read_ahead()
{
    // What the caller has read already comes first.
    const char* had = in_.pos;
    size_t had_left = in_.avail();
    bool had_end = in_.eof;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!input_ended_ && read_error_ == 0) {
        room_.wait(lock, [&] { return stopping_ || read_to_ - keep_from() < ring_size_; });
        if (stopping_)
            return;
        size_t at = static_cast<size_t>(read_to_ % ring_size_);
        size_t room = static_cast<size_t>(std::min<uint64_t>(ring_size_ - at, ring_size_ - (read_to_ - keep_from())));
        room = std::min<size_t>(room, IN_CAPACITY);
        ssize_t r;
        int err = 0;
        if (had_left > 0 || had_end) {
            r = static_cast<ssize_t>(std::min(room, had_left));
            std::memcpy(ring_ + at, had, static_cast<size_t>(r));
            had += r;
            had_left -= static_cast<size_t>(r);
        } else {
            // The read may wait for a slow producer, or for ever: at the
            // end of a run this thread is left to it (see convert).
            in_read_ = true;
            lock.unlock();
            r = in_read_hook(STDIN_FILENO, ring_ + at, room);
            err = r < 0 ? errno : 0;
            lock.lock();
            in_read_ = false;
            if (stopping_)
                return;
        }
        if (r > 0) {
            read_to_ += static_cast<uint64_t>(r);
            mark_starts();
        } else if (r == 0) {
            input_ended_ = true;
        } else if (err == EINTR) {
            continue;
        } else if (would_block(err)) {
            in_read_ = true;
            lock.unlock();
            bool ready = wait_ready(STDIN_FILENO, POLLIN);
            err = errno;
            lock.lock();
            in_read_ = false;
            if (stopping_)
                return;
            if (!ready)
                read_error_ = err;
        } else {
            read_error_ = err;
        }
        data_.notify_all();
    }
}

// Guesses starts in the bytes read: a line that starts with INSERT or
// REPLACE, at least `stretch` bytes after the last start.
void threaded_run::mark_starts()
{
    find_starts();
    // The line feeds not looked at yet lie in the last few bytes read.
    readable_to_ = read_to_;
    for (uint64_t k = search_from_; k < read_to_; ++k) {
        if (byte_at(k) == '\n') {
            readable_to_ = k + 1;
            break;
        }
    }
}

void threaded_run::find_starts()
{
    static const char* const WORDS[] = {"INSERT", "REPLACE"};
    constexpr uint64_t LONGEST = 7;
    for (;;) {
        search_from_ = std::max(search_from_, last_start_ + sizes_.stretch);
        if (search_from_ + LONGEST > read_to_)
            return;
        // The next line feed, one stretch of the ring at a time.
        uint64_t lf = UINT64_MAX;
        while (search_from_ + LONGEST <= read_to_) {
            size_t at = static_cast<size_t>(search_from_ % ring_size_);
            size_t len = static_cast<size_t>(std::min<uint64_t>(ring_size_ - at, read_to_ - LONGEST - search_from_));
            const void* hit = std::memchr(ring_ + at, '\n', len);
            if (hit) {
                lf = search_from_ + static_cast<uint64_t>(static_cast<const char*>(hit) - (ring_ + at));
                break;
            }
            search_from_ += len;
            if (len == 0)
                return;
        }
        if (lf == UINT64_MAX)
            return;
        search_from_ = lf + 1;
        bool starts = false;
        for (const char* w : WORDS) {
            size_t k = 0;
            while (w[k] && byte_at(lf + 1 + k) == w[k])
                ++k;
            starts = starts || w[k] == '\0';
        }
        if (!starts)
            continue;
        uint64_t start = lf + 1;
        last_start_ = start;
        auto it = stretches_.emplace(stretches_.end(), *this, start, published_);
        it->self = it;
        work_.notify_one();
    }
}

void threaded_run::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        stretch_task* s = nullptr;
        work_.wait(lock, [&] {
            for (stretch_task& t : stretches_) {
                if (t.state == stretch_task::stretch_state::waiting && !t.dropped) {
                    s = &t;
                    return true;
                }
            }
            return stopping_;
        });
        if (!s)
            return;
        s->state = stretch_task::stretch_state::reading;
        lock.unlock();
        read_stretch(*s);
        lock.lock();
        s->state = stretch_task::stretch_state::done;
        if (s->dropped)
            forget_if_idle(s->self);
        written_.notify_one();
        room_.notify_one();
    }
}

void threaded_run::read_stretch(stretch_task& s)
{
    char* buffer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer = inputs_.get();
    }
    out_drain_to(&s);
    try {
        // Its lines are counted from its start; the writer knows how many
        // come before.
        input_source in(s, s.start, 0, buffer);
        dump_counts counts;
        stretch_end end = read_dump_stretch(in, options_, counts, s.assumed, s.start == 0, s);
        out_finish();
        std::lock_guard<std::mutex> lock(mutex_);
        s.end = end;
        s.counts = counts;
    } catch (const dropped_stretch&) {
        out_discard();
    } catch (const read_failure& e) {
        try {
            out_abandon();
        } catch (const dropped_stretch&) {
            out_discard();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        s.read_failed = true;
        s.read_error = e.err;
    }
    out_drain_to(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.put(buffer);
}

int threaded_run::convert(dump_counts& counts)
{
    // The first stretch starts the dump: `bugs` is not seen yet.
    statement_context first = usual_context();
    first.seen_bugs = false;
    auto it = stretches_.emplace(stretches_.end(), *this, 0, first);
    it->self = it;

    start_dump_document();
    out_finish();

    std::thread reader(&threaded_run::read_ahead, this);
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < threads_; ++k)
        workers.emplace_back(&threaded_run::work, this);

    int status = 0;
    uint64_t lines_before = 0;  // line feeds before the stretch being written
    int write_error = 0;
    int read_error = 0;
    std::string message;
    std::unique_lock<std::mutex> lock(mutex_);
    stretch_task* s = &stretches_.front();
    for (;;) {
        // Its output held so far counts as waiting no more.
        s->turn = true;
        waiting_bytes_ -= s->output_bytes;
        turn_.notify_all();
        for (;;) {
            written_.wait(lock, [&] { return !s->output.empty() || s->state == stretch_task::stretch_state::done; });
            if (s->output.empty())
                break;
            std::pair<char*, size_t> bytes = s->output.front();
            s->output.pop_front();
            s->output_bytes -= bytes.second;
            lock.unlock();
            int err = write_fully(out_write_hook, STDOUT_FILENO, bytes.first, bytes.second);
            bool written = err == 0;
            lock.lock();
            give_back(bytes.first);
            if (!written) {
                write_error = err;
                break;
            }
        }
        if (write_error != 0)
            break;
        counts.rows_written += s->counts.rows_written;
        counts.rows_left_out += s->counts.rows_left_out;
        counts.chars_replaced += s->counts.chars_replaced;
        counts.values_cut += s->counts.values_cut;
        if (s->read_failed) {
            read_error = s->read_error;
            break;
        }
        if (s->end.failed) {
            status = 1;
            message = s->end.failure.message(lines_before);
            break;
        }
        if (!s->end.at_next)
            break;
        lines_before += s->end.lines;
        stretch_task* next = s->next;
        // The stretches before the next one are not needed any more, once
        // no thread reads them.
        for (auto t = stretches_.begin(); &*t != next;) {
            if (t->state == stretch_task::stretch_state::reading) {
                ++t;
            } else {
                drop(*t);
                t = stretches_.erase(t);
            }
        }
        s = next;
        room_.notify_one();
    }
    stopping_ = true;
    for (stretch_task& t : stretches_)
        drop(t);
    for (std::condition_variable* cv : {&data_, &room_, &work_, &written_, &turn_})
        cv->notify_all();
    // A run that ends before its input may leave the reading thread in a
    // read of standard input that never returns; it does not touch the run
    // after it. A replaced read (tests) returns, and is waited for.
    bool reader_waits = in_read_ && in_read_hook == ::read;
    lock.unlock();
    reader_left_ = reader_waits;
    if (reader_waits)
        reader.detach();
    else
        reader.join();
    for (std::thread& w : workers)
        w.join();

    if (write_error != 0) {
        std::fprintf(stderr, msg::CANNOT_WRITE, std::strerror(write_error));
        std::exit(2);
    }
    if (read_error != 0)
        fail(2, msg::CANNOT_READ, std::strerror(read_error));
    return end_dump_document(status, message);
}

// The runs whose reading thread was left in a read (see convert), kept for
// the process's life: the read may still fill their ring when it returns.
// Held here, so that they stay reachable once that thread has ended, and a
// leak checker at exit does not take them for lost.
struct kept_run {
    threaded_run* run;
    kept_run* before;
};
kept_run* kept_runs = nullptr;

}  // namespace

int convert_dump_in_stretches(input_source& in, const run_options& options, dump_counts& counts, unsigned threads,
                              const stretch_sizes& sizes)
{
    threaded_run* run = new threaded_run(in, options, threads, sizes);
    if (!run->ready()) {
        delete run;
        return convert_dump(in, options, counts);
    }
    int status = run->convert(counts);
    if (run->reader_left())
        kept_runs = new kept_run{run, kept_runs};
    else
        delete run;
    return status;
}

}  // namespace kelvarin::strict
