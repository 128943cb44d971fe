#include "base/console.h"

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "base/thread_os.h"

namespace corvel::console {

namespace {

// Text beyond this much in the queue goes to fd 1 at once rather than growing without bound while
// the interpreter lock is not released.
constexpr size_t kMaxPending = 8u << 20;

// After handing over a batch the drain thread gathers what else comes for this long before it
// delivers again, so a burst of lines costs one wake-up and one delivery (one trip into the host)
// rather than one of each per line. The first line after a quiet spell goes out at once; flush()
// cuts the gathering short.
constexpr auto kGather = std::chrono::milliseconds(20);

struct ConsoleState {
    std::mutex m;
    std::condition_variable work_cv;  // pending text for the drain thread
    std::condition_variable done_cv;  // delivered_seq moved
    std::string pending;              // queued texts, in order
    std::uint64_t queued_seq = 0;     // texts queued so far
    std::uint64_t delivered_seq = 0;  // texts handed over so far
    bool in_flight = false;           // a batch is being handed to the sink right now
    bool drain_started = false;
    bool drain_asleep = false;        // the drain thread waits for text: a write must wake it
    bool hurry = false;               // a flush waits: stop gathering
    std::shared_ptr<const Sink> sink;
    std::shared_ptr<const std::function<bool()>> inline_check;
    std::shared_ptr<const Context> context;
    std::shared_ptr<const LineGate> line_gate;
    std::uint64_t lines_ended = 0;  // line_ended calls so far: a held drain thread waits for a change
    std::atomic<bool> closing{false};
};

// Threads may write while the process exits: never destroyed.
ConsoleState& console_state() {
    // state kept: the console's queue, its drain thread and the sinks the logger installs for good
    static ConsoleState& s = *new ConsoleState;
    return s;
}

bool may_run_sink_here(ConsoleState& s, std::unique_lock<std::mutex>& lk) {
    auto check = s.inline_check;
    if (!check) return false;
    lk.unlock();
    bool ok = false;
    try {
        ok = (*check)();
    } catch (abi::__forced_unwind&) {
        lk.lock();
        throw;
    } catch (...) {
        // The check only asks whether the caller holds the host's lock (no exit can come from it);
        // failing, it means "not inline" and the text is queued. Console failures have no console.
        ok = false;
    }
    lk.lock();
    return ok;
}

void deliver(const std::shared_ptr<const Sink>& sink, const std::string& batch) {
    if (!sink || !*sink) {
        write_direct(batch);
        return;
    }
    try {
        (*sink)(batch);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // Printing is never a way out of a run, and the console is where failures would be told:
        // a failing sink still gets its text to fd 1.
        write_direct(batch);
    }
}

// Seconds the queue should still wait for another thread's unfinished line; called with the lock held.
double line_hold(ConsoleState& s) {
    if (s.closing || !s.line_gate || !*s.line_gate) return 0.0;
    try {
        const double hold = (*s.line_gate)();
        return hold > 0.0 ? hold : 0.0;
    } catch (...) {  // a gate that cannot answer holds nothing back; console failures have no console
        return 0.0;
    }
}

void drain_loop();

// Called with the lock held. False when no drain thread can run.
bool ensure_drain(ConsoleState& s) {
    if (s.drain_started) return true;
    try {
        std::thread t([] {
            threads::os::name_current("corvel-console");
            drain_loop();
        });
        t.detach();
    } catch (const std::system_error&) {  // no drain thread is the answer: callers write directly
        return false;
    }
    s.drain_started = true;
    return true;
}

// Takes the whole queue and hands it over with the lock released; returns with the lock held.
void deliver_locked(ConsoleState& s, std::unique_lock<std::mutex>& lk) {
    std::string batch;
    batch.swap(s.pending);
    const std::uint64_t top = s.queued_seq;
    const bool to_fd = s.closing.load();
    auto sink = s.sink;
    s.in_flight = true;
    lk.unlock();
    // Runs on every way out, a forced thread exit included, so flush() never waits on a dead batch.
    struct Done {
        ConsoleState& s;
        std::unique_lock<std::mutex>& lk;
        std::uint64_t top;
        ~Done() {
            if (!lk.owns_lock()) lk.lock();
            s.in_flight = false;
            if (top > s.delivered_seq) s.delivered_seq = top;
            s.done_cv.notify_all();
            if (!s.pending.empty() && ensure_drain(s)) s.work_cv.notify_one();
        }
    } done{s, lk, top};
    if (to_fd) {
        write_direct(batch);
    } else {
        deliver(sink, batch);
    }
}

void drain_loop() {
    ConsoleState& s = console_state();
    // Set by work when another thread's line is unfinished: how long to wait for its end, and the
    // count of ended lines that the wait watches.
    double hold = 0.0;
    std::uint64_t ended_seen = 0;
    const std::function<void()> work = [&] {
        std::unique_lock lk(s.m);
        if (s.pending.empty() || s.in_flight) return;
        hold = line_hold(s);
        if (hold > 0.0) {
            ended_seen = s.lines_ended;
            return;
        }
        deliver_locked(s, lk);
    };
    bool gather = false;
    for (;;) {
        std::shared_ptr<const Context> context;
        {
            std::unique_lock lk(s.m);
            if (gather) s.work_cv.wait_for(lk, kGather, [&] { return s.hurry || s.closing.load(); });
            gather = true;
            s.drain_asleep = true;
            s.work_cv.wait(lk, [&] { return !s.pending.empty() && !s.in_flight; });
            s.drain_asleep = false;
            s.hurry = false;
            if (!s.closing) context = s.context;
        }
        hold = 0.0;
        if (!context || !*context) {
            work();
        } else {
            try {
                (*context)(work);
            } catch (abi::__forced_unwind&) {
                throw;
            } catch (...) {  // the drain thread has no caller to raise to, and no console but this one
                work();  // the context failed; the text must still go somewhere (nothing twice: work takes the queue)
            }
        }
        if (hold > 0.0) {  // outside the context: the line's writer needs the host's lock to end it
            std::unique_lock lk(s.m);
            s.work_cv.wait_for(lk, std::chrono::duration<double>(hold),
                               [&] { return s.lines_ended != ended_seen || s.closing.load(); });
        }
    }
}

void enqueue(ConsoleState& s, std::string_view text) {
    s.pending.append(text);
    ++s.queued_seq;
}

}  // namespace

void write(std::string_view text) {
    if (text.empty()) return;
    ConsoleState& s = console_state();
    std::unique_lock lk(s.m);
    const bool queue_busy = !s.pending.empty() || s.in_flight;
    if (s.closing || (!s.sink && !queue_busy) || s.pending.size() > kMaxPending) {
        lk.unlock();
        write_direct(text);
        return;
    }
    if (!s.sink) {
        // Stay behind the text still queued for a sink that has just been removed.
        enqueue(s, text);
        const bool wake = s.drain_asleep;  // else it is gathering or busy and looks again by itself
        if (ensure_drain(s) && wake) {
            lk.unlock();
            s.work_cv.notify_one();
        }
        return;
    }
    const bool inline_ok = may_run_sink_here(s, lk);
    if (s.closing) {
        lk.unlock();
        write_direct(text);
        return;
    }
    const bool wake = s.drain_asleep;
    enqueue(s, text);
    if (inline_ok && !s.in_flight && line_hold(s) <= 0.0) {
        deliver_locked(s, lk);
        return;
    }
    if (ensure_drain(s)) {
        if (wake) {
            // Woken after the lock is let go, the drain thread does not block on it at once.
            lk.unlock();
            s.work_cv.notify_one();
        }
        return;
    }
    std::string batch;
    batch.swap(s.pending);
    s.delivered_seq = s.queued_seq;
    lk.unlock();
    write_direct(batch);
}

void print(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    write(text);
}

bool flush(double timeout) {
    ConsoleState& s = console_state();
    std::unique_lock lk(s.m);
    const std::uint64_t target = s.queued_seq;
    if (s.delivered_seq >= target) return true;
    if (may_run_sink_here(s, lk)) {
        // Waiting here could wait on ourselves (the drain thread needs the lock this caller holds).
        if (!s.in_flight && !s.pending.empty() && line_hold(s) <= 0.0) deliver_locked(s, lk);
        return s.delivered_seq >= target;
    }
    auto reached = [&] { return s.delivered_seq >= target; };
    s.hurry = true;  // the drain thread may be gathering: deliver now
    s.work_cv.notify_one();
    if (!(timeout >= 0) || timeout > 1e9) {
        s.done_cv.wait(lk, reached);
        return true;
    }
    return s.done_cv.wait_for(lk, std::chrono::duration<double>(timeout), reached);
}

void set_sink(Sink sink) {
    ConsoleState& s = console_state();
    std::lock_guard lk(s.m);
    s.sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

void set_inline_check(std::function<bool()> check) {
    ConsoleState& s = console_state();
    std::lock_guard lk(s.m);
    s.inline_check = check ? std::make_shared<const std::function<bool()>>(std::move(check)) : nullptr;
}

void set_delivery_context(Context run) {
    ConsoleState& s = console_state();
    std::lock_guard lk(s.m);
    s.context = run ? std::make_shared<const Context>(std::move(run)) : nullptr;
}

void set_line_gate(LineGate gate) {
    ConsoleState& s = console_state();
    std::lock_guard lk(s.m);
    s.line_gate = gate ? std::make_shared<const LineGate>(std::move(gate)) : nullptr;
}

void line_ended() {
    ConsoleState& s = console_state();
    std::lock_guard lk(s.m);
    ++s.lines_ended;
    if (!s.pending.empty()) s.work_cv.notify_all();
}

void deliver_pending() {
    ConsoleState& s = console_state();
    std::unique_lock lk(s.m);
    if (s.pending.empty() || s.in_flight || s.closing) return;
    if (!may_run_sink_here(s, lk)) return;
    if (s.pending.empty() || s.in_flight || s.closing || line_hold(s) > 0.0) return;
    deliver_locked(s, lk);
}

void catch_up(const Context& unlocked, double timeout) {
    ConsoleState& s = console_state();
    std::unique_lock lk(s.m);
    if (s.closing) return;
    const std::uint64_t target = s.queued_seq;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(timeout));
    // The drain thread takes a batch only while it holds the host's lock, so once this caller holds it
    // again and no batch is in flight, nothing can overtake what it delivers itself.
    while (s.in_flight && s.delivered_seq < target && unlocked && std::chrono::steady_clock::now() < until) {
        lk.unlock();
        unlocked([&s, target, until] {
            std::unique_lock wait_lk(s.m);
            s.done_cv.wait_until(wait_lk, until, [&] { return !s.in_flight || s.delivered_seq >= target; });
        });
        lk.lock();
        if (s.closing) return;
    }
    if (s.pending.empty() || s.in_flight) return;
    if (!may_run_sink_here(s, lk)) return;
    if (s.pending.empty() || s.in_flight || s.closing || line_hold(s) > 0.0) return;
    deliver_locked(s, lk);
}

void host_closing() {
    ConsoleState& s = console_state();
    std::unique_lock lk(s.m);
    if (s.closing.exchange(true)) return;
    std::string batch;
    batch.swap(s.pending);
    const std::uint64_t top = s.queued_seq;
    lk.unlock();
    write_direct(batch);
    lk.lock();
    if (top > s.delivered_seq) s.delivered_seq = top;
    s.done_cv.notify_all();
    s.work_cv.notify_all();  // a drain thread held back for a line goes on (to fd 1)
}

bool is_host_closing() { return console_state().closing.load(); }

}  // namespace corvel::console
