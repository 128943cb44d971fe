#include "session_log/transcript.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <time.h>
#endif

#include "base/errors.h"
#include "base/quiet.h"
#include "base/spin_lock.h"
#include "base/threads.h"
#include "session_log/session_log.h"

namespace corvel::session_log::detail {

namespace {

// A burst can queue far more than a quiet run needs; storage above this goes back after a round.
// It holds one early round (below) with room to spare, so a steady burst reuses its two buffers.
constexpr std::size_t kBufferKeep = 128 * 1024;
// A queue this long is written at once rather than at the end of the round: a burst never grows
// the queue much past it, so it never copies megabytes around as it grows. Each round costs the
// speaking thread a wake-up of the flusher and the flusher a write, so rounds are not made smaller.
constexpr std::size_t kWriteEarly = 64 * 1024;

struct Transcript {
    // Guarded by the session-log lock.
    std::unique_ptr<std::ofstream> file;
    std::string writing;  // the round being written; kept for its storage

    // Guarded by mu, a leaf: held for a few statements, never while waiting for anything else. Every
    // spoken line takes it, so it is a spin lock.
    SpinLock mu;
    std::condition_variable_any queued;
    bool taking = false;  // a transcript is open: lines are queued
    std::string pending;

    std::atomic<bool> open_hint{false};  // the unlocked first test of a speaking thread
    std::atomic<bool> flusher_running{false};
    std::mutex start_mu;  // one start at a time
};

// The flusher runs until the process ends: never destroyed.
Transcript& T() {
    static Transcript& t = *new Transcript;
    return t;
}

// Text as a text-mode file writes it (the queued lines already carry the platform's line ends).
void put_raw(std::ofstream& f, std::string_view text) { f.write(text.data(), static_cast<std::streamsize>(text.size())); }

void put_text(std::ofstream& f, std::string_view text) {
    size_t from = 0;
    for (;;) {
        const size_t nl = text.find('\n', from);
        put_raw(f, text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
        if (nl == std::string_view::npos) return;
        put_raw(f, kLineEnd);
        from = nl + 1;
    }
}

void release_if_large(std::string& s) {
    s.clear();
    if (s.capacity() > kBufferKeep) std::string().swap(s);
}

// Moves the queue into `writing`; the caller holds the session-log lock.
void take_queue_locked(Transcript& t, bool closing) {
    std::lock_guard g(t.mu);
    if (closing) {
        t.taking = false;
        t.open_hint.store(false, std::memory_order_relaxed);
    }
    t.writing.swap(t.pending);
    release_if_large(t.pending);
}

// Writes `writing` and empties it, whatever happens; the caller holds the session-log lock.
bool write_taken_locked(Transcript& t) {
    bool ok = true;
    if (!t.writing.empty() && t.file) {
        try {
            ok = transcript_write_hook()(*t.file, t.writing);
        } catch (...) {
            release_if_large(t.writing);
            throw;
        }
    }
    release_if_large(t.writing);
    return ok;
}

// "HH:MM:SS.mmm" of the wall clock now, local time, milliseconds cut. The local hour, minute and
// second change only with the wall second (time-zone shifts fall on whole seconds), so each thread
// converts a second once and reuses it for every line spoken within it.
struct Stamp {
    char text[12];
};

// Milliseconds of the wall clock. On Linux the coarse clock: it reads the kernel's time of its last
// tick (a few milliseconds old at most) for a tenth of what a full reading costs on a virtual machine,
// and a stamp meant for a reader needs no finer; Windows' own system clock ticks no finer either.
long long wall_ms_now() {
#if defined(__linux__)
    timespec ts;
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0) return ts.tv_sec * 1000LL + ts.tv_nsec / 1'000'000;
#endif
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Stamp stamp_now() {
    thread_local long long cached_second = -1;
    thread_local char hms[9] = {};
    const long long ms = wall_ms_now();
    const long long second = ms / 1000;
    if (second != cached_second) {
        const clock::LocalTime t = clock::local_time(static_cast<double>(second));
        fmt::format_to_n(hms, sizeof hms, "{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
        cached_second = second;
    }
    Stamp s;
    std::memcpy(s.text, hms, 8);
    const int milli = static_cast<int>(ms % 1000);
    s.text[8] = '.';
    s.text[9] = static_cast<char>('0' + milli / 100);
    s.text[10] = static_cast<char>('0' + milli / 10 % 10);
    s.text[11] = static_cast<char>('0' + milli % 10);
    return s;
}

void flusher_loop() {
    Transcript& t = T();
    for (;;) {
        {
            std::unique_lock lk(t.mu);
            t.queued.wait(lk, [&] { return !t.pending.empty(); });
            // Let the burst gather: one write a round instead of one a line.
            t.queued.wait_for(lk, std::chrono::duration<double>(TRANSCRIPT_FLUSH_INTERVAL),
                              [&] { return t.pending.size() >= kWriteEarly; });
        }
        quietly("session", "write the speech transcript", [] { write_queued_speech(); });
    }
}

}  // namespace

CORVEL_HOOK(transcript_write_hook, bool(std::ofstream&, std::string_view), [](std::ofstream& f, std::string_view lines) {
    put_raw(f, lines);
    f.flush();
    const bool ok = static_cast<bool>(f);
    f.clear();  // the next round tries again
    return ok;
})

bool open_transcript_locked(const std::filesystem::path& file, std::string_view header) {
    Transcript& t = T();
    auto f = std::make_unique<std::ofstream>(file, std::ios::out | std::ios::app | std::ios::binary);
    if (!f->is_open()) return false;
    put_text(*f, header);
    f->flush();
    if (!*f) return false;
    t.file = std::move(f);
    std::lock_guard g(t.mu);
    t.pending.clear();
    t.taking = true;
    t.open_hint.store(true, std::memory_order_relaxed);
    return true;
}

void close_transcript_locked(std::string_view reason) {
    Transcript& t = T();
    take_queue_locked(t, true);
    if (!t.file) {
        release_if_large(t.writing);
        return;
    }
    try {
        write_taken_locked(t);
        put_text(*t.file, fmt::format("\n----- speech transcript closed {} -----\n", reason));
        t.file->flush();
        t.file->close();
    } catch (const std::exception&) {
        // A footer that cannot be written is simply missing: the run's end never fails over its files.
    }
    t.file.reset();
}

void start_transcript_flusher() {
    Transcript& t = T();
    if (t.flusher_running.load()) return;
    std::lock_guard g(t.start_mu);
    if (t.flusher_running.load()) return;
    quietly("session", "start the speech transcript flusher", [&] {
        threads::start_daemon("corvel-transcript", flusher_loop);
        t.flusher_running.store(true);
    });
}

void queue_speech_line(std::string_view text) {
    Transcript& t = T();
    if (!t.open_hint.load(std::memory_order_relaxed)) return;
    const Stamp stamp = stamp_now();
    bool wake;
    {
        std::lock_guard g(t.mu);
        if (!t.taking) return;
        const size_t before = t.pending.size();
        t.pending.append(stamp.text, sizeof stamp.text).append("  ");
        append_kept(t.pending, text);
        t.pending.append(kLineEnd);
        wake = before == 0 || (before < kWriteEarly && t.pending.size() >= kWriteEarly);
    }
    if (wake) t.queued.notify_one();
}

void write_queued_speech() {
    Transcript& t = T();
    std::lock_guard g(lock());
    take_queue_locked(t, false);
    if (!write_taken_locked(t)) throw OSError("the speech transcript could not be written");
}

std::size_t transcript_buffer_capacity() {
    Transcript& t = T();
    std::lock_guard g(lock());
    std::lock_guard g2(t.mu);
    return t.pending.capacity() + t.writing.capacity();
}

}  // namespace corvel::session_log::detail
