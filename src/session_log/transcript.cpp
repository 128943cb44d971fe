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
#include "base/text.h"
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
// A line up to this long is put together on the speaking thread's stack and queued in one append.
constexpr std::size_t kShortLine = 240;

// A line break within an utterance is the game's own (a whisper's second line) and stays; every
// other control byte can only be hostile, as can a continuation line shaped like a stamped one.
bool needs_care(std::string_view s) {
    for (unsigned char c : s)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    return s.find('\n') != std::string_view::npos;
}

bool stamp_shaped(std::string_view line) {
    static constexpr std::string_view shape = "00:00:00.000  ";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != shape[i]) return false;
    return true;
}

// The utterance with its control bytes escaped (a name from the game can neither forge a line with
// CR nor colour the reader's terminal) and every continuation line that would read as a stamped
// line of its own marked with "| ".
std::string careful_utterance(std::string_view said) {
    std::string out;
    size_t start = 0;
    while (start <= said.size()) {
        const size_t nl = said.find('\n', start);
        const std::string_view piece = said.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (start > 0) {
            out += '\n';
            if (stamp_shaped(piece)) out += "| ";
        }
        out += text::bare_name(piece);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

struct Transcript {
    // Guarded by the session-log lock.
    std::unique_ptr<std::ofstream> file;
    std::string writing;  // the round being written; kept for its storage

    // Guarded by mu, a leaf: held for a few statements, never while waiting for anything else. Every
    // spoken line takes it, so it is a spin lock.
    SpinLock mu;
    bool taking = false;  // a transcript is open: lines are queued
    // The flusher sleeps until a first line comes (no round under way): only then does a first line
    // wake it. In a burst it is always in a round, so a line wakes it only at the early-write mark.
    bool flusher_idle = false;
    std::string pending;

    // The flusher sleeps on `woken` holding wake_mu and reads the queue under mu inside it. A speaking
    // thread takes wake_mu only to wake it, after letting go of mu, and notifies with wake_mu let go:
    // the flusher, woken, never blocks on a lock its waker still holds (on a shared CPU that would be
    // two more switches a wake-up).
    std::mutex wake_mu;
    std::condition_variable woken;

    std::atomic<bool> open_hint{false};  // the unlocked first test of a speaking thread
    std::atomic<bool> flusher_running{false};
    std::mutex start_mu;  // one start at a time
};

// The flusher runs until the process ends: never destroyed.
Transcript& T() {
    // state kept: the transcript opens and closes with the session log; its flusher runs once per process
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
constexpr std::size_t kStampBytes = 12;

struct Stamp {
    char text[kStampBytes];
};

struct WallReading {
    long long second;
    long long nanos;  // 0 .. 999,999,999
    bool operator==(const WallReading&) const = default;
};

// The wall clock. On Linux the coarse clock: it reads the kernel's time of its last tick (a few
// milliseconds old at most) for a tenth of what a full reading costs on a virtual machine, and a
// stamp meant for a reader needs no finer; Windows' own system clock ticks no finer either.
WallReading wall_now() {
#if defined(__linux__)
    timespec ts;
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0) return {ts.tv_sec, ts.tv_nsec};
#endif
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return {ms / 1000, ms % 1000 * 1'000'000};
}

Stamp stamp_now() {
    // The coarse clock moves once a tick, so most lines of a burst find the whole stamp made.
    struct Made {
        WallReading at{-1, -1};
        long long second = -1;  // the second `hms` is of
        char hms[9] = {};
        Stamp stamp{};
    };
    thread_local Made made;
    const WallReading now = wall_now();
    if (now == made.at) return made.stamp;
    if (now.second != made.second) {
        const clock::LocalTime t = clock::local_time(static_cast<double>(now.second));
        fmt::format_to_n(made.hms, sizeof made.hms, "{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
        made.second = now.second;
    }
    Stamp& s = made.stamp;
    std::memcpy(s.text, made.hms, 8);
    const int milli = static_cast<int>(now.nanos / 1'000'000);
    s.text[8] = '.';
    s.text[9] = static_cast<char>('0' + milli / 100);
    s.text[10] = static_cast<char>('0' + milli / 10 % 10);
    s.text[11] = static_cast<char>('0' + milli % 10);
    made.at = now;
    return s;
}

// The flusher's tests of the queue, under its lock.
bool round_full(Transcript& t) {
    std::lock_guard g(t.mu);
    return t.pending.size() >= kWriteEarly;
}

bool idle_when_empty(Transcript& t) {
    std::lock_guard g(t.mu);
    t.flusher_idle = t.pending.empty();
    return t.flusher_idle;
}

bool awake_when_queued(Transcript& t) {
    std::lock_guard g(t.mu);
    t.flusher_idle = t.pending.empty();
    return !t.flusher_idle;
}

void flusher_loop() {
    Transcript& t = T();
    for (;;) {
        {
            std::unique_lock lk(t.wake_mu);
            // A round: let the burst gather, one write a round instead of one a line. It begins when
            // the last one was written, so a line waits at most one interval (and the write before it).
            const auto interval = std::chrono::duration<double>(TRANSCRIPT_FLUSH_INTERVAL);
            t.woken.wait_for(lk, interval, [&] { return round_full(t); });
            if (idle_when_empty(t)) {
                // A whole round brought nothing: sleep until a line comes, then gather a round.
                t.woken.wait(lk, [&] { return awake_when_queued(t); });
                continue;
            }
        }
        quietly("session", "write the speech transcript", [] { write_queued_speech(); });
    }
}

// Wakes the flusher; the caller holds neither lock.
void wake_flusher(Transcript& t) {
    { std::lock_guard g(t.wake_mu); }  // it is either asleep on `woken` or yet to test the queue
    t.woken.notify_one();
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

void queue_speech_line(std::string_view said) {
    Transcript& t = T();
    if (!t.open_hint.load(std::memory_order_relaxed)) return;
    const Stamp stamp = stamp_now();
    // A name from the game may hold a line break or an escape sequence (see careful_utterance).
    std::string escaped;
    std::string_view text = said;
    if (needs_care(said)) {
        escaped = careful_utterance(said);
        text = escaped;
    }
    // A short line is put together here, off the lock, and queued in one append.
    char line[kStampBytes + 2 + kShortLine + kLineEnd.size()];
    std::size_t length = 0;
    if (text.size() <= kShortLine) {
        std::memcpy(line, stamp.text, kStampBytes);
        line[kStampBytes] = line[kStampBytes + 1] = ' ';
        std::memcpy(line + kStampBytes + 2, text.data(), text.size());
        std::memcpy(line + kStampBytes + 2 + text.size(), kLineEnd.data(), kLineEnd.size());
        length = kStampBytes + 2 + text.size() + kLineEnd.size();
    }
    bool wake, early;
    {
        std::lock_guard g(t.mu);
        if (!t.taking) return;
        const size_t before = t.pending.size();
        if (length) {
            t.pending.append(line, length);
        } else {
            t.pending.append(stamp.text, kStampBytes).append("  ");
            append_kept(t.pending, text);
            t.pending.append(kLineEnd);
        }
        early = before < kWriteEarly && t.pending.size() >= kWriteEarly;
        wake = early || (before == 0 && t.flusher_idle);
    }
    if (!wake) return;
    wake_flusher(t);
    // Where the flusher shares this thread's CPU (a pinned process, a busy machine), it would run only
    // when this thread's time slice ends, by which time a burst has grown the queue to megabytes:
    // every growth copies it and touches fresh pages, and the buffers are too large to keep. Giving
    // up the CPU once a round lets it write its 64 KB now; with a CPU of its own this returns at once.
    if (early) std::this_thread::yield();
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
