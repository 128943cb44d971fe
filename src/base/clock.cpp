#include "base/clock.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

namespace corvel::clock {

namespace {

// state kept: the clock a test installs for its own scope (install_manual takes it back)
std::atomic<ManualClock*> g_manual{nullptr};
// Readings under way on a manual clock: a thread left running by a test may be inside now() when the
// test takes its clock away, and the clock dies right after (install_manual waits for these).
// state kept: back to 0 when each reading ends
std::atomic<int> g_manual_readers{0};

std::optional<double> manual_reading() {
    if (g_manual.load(std::memory_order_acquire) == nullptr) return std::nullopt;  // the usual case
    g_manual_readers.fetch_add(1);
    std::optional<double> t;
    if (ManualClock* manual = g_manual.load()) t = manual->now();
    g_manual_readers.fetch_sub(1);
    return t;
}

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// monotonic() = at + (steady - steady_at) * scale: rebased whenever the scale changes, so a reading
// never jumps. One base for the process, guarded by a sequence count (odd while a change is being
// written): a reader copies the three values and tries again if a change overlapped its copy.
struct Base {
    double scale = 1.0;
    double steady_at = 0.0;
    double at = MONOTONIC_OFFSET;  // the steady clock counts from boot: readings start at 1,000,000 s
};

struct TimeBase {
    std::atomic<unsigned> seq{0};
    std::atomic<double> scale;
    std::atomic<double> steady_at{0.0};
    std::atomic<double> at{MONOTONIC_OFFSET};
    explicit TimeBase(double k) : scale(k) {}
};

TimeBase& time_base() {
    // state kept: one time base for the process: a reading never jumps back
    static TimeBase& base = *new TimeBase(time_scale_from_text(std::getenv("CORVEL_TEST_TIME_SCALE")));
    return base;
}

Base current_base() {
    TimeBase& b = time_base();
    for (;;) {
        const unsigned before = b.seq.load(std::memory_order_acquire);
        if ((before & 1U) == 0) {
            const Base copy{b.scale.load(std::memory_order_relaxed), b.steady_at.load(std::memory_order_relaxed),
                            b.at.load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (b.seq.load(std::memory_order_relaxed) == before) return copy;
        }
        std::this_thread::yield();  // a change is being written: it takes a few stores
    }
}

double scaled_reading(const Base& b) { return b.at + (steady_seconds() - b.steady_at) * b.scale; }

}  // namespace

double monotonic() {
    if (const std::optional<double> t = manual_reading()) return *t;
    return scaled_reading(current_base());
}

double time_scale_from_text(const char* text) {
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double k = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(k) || k < 1.0) return 1.0;
    return k;
}

double time_scale() { return current_base().scale; }

void set_time_scale(double scale) {
    if (!std::isfinite(scale) || scale < 1.0) scale = 1.0;
    static std::mutex change;
    std::lock_guard lk(change);
    const Base before = current_base();
    const double steady = steady_seconds();
    const double at = before.at + (steady - before.steady_at) * before.scale;
    TimeBase& b = time_base();
    const unsigned seq = b.seq.load(std::memory_order_relaxed);
    b.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    b.scale.store(scale, std::memory_order_relaxed);
    b.steady_at.store(steady, std::memory_order_relaxed);
    b.at.store(at, std::memory_order_relaxed);
    b.seq.store(seq + 2, std::memory_order_release);
}

double to_steady_seconds(double reading) {
    const Base b = current_base();
    return b.steady_at + (reading - b.at) / b.scale;
}

double from_steady_seconds(double steady) {
    const Base b = current_base();
    return b.at + (steady - b.steady_at) * b.scale;
}

double real_seconds(double seconds) { return seconds / time_scale(); }

std::chrono::steady_clock::duration real_span(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(real_seconds(seconds)));
}

void install_manual(ManualClock* manual) {
    ManualClock* before = g_manual.exchange(manual);
    if (before == nullptr || before == manual) return;
    // A reader that saw the clock being replaced finishes before its owner may destroy it.
    while (g_manual_readers.load() != 0) std::this_thread::yield();
}

double wall_time() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

LocalTime local_time(double wall) {
    double whole = std::floor(wall);
    const std::tm tm = detail::local_calendar(static_cast<std::time_t>(whole));
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    int ms = static_cast<int>((wall - whole) * 1000.0);
    t.millisecond = ms < 0 ? 0 : (ms > 999 ? 999 : ms);
    t.weekday = (tm.tm_wday + 6) % 7;  // tm counts from Sunday
    return t;
}

LocalTime local_now() { return local_time(wall_time()); }

std::string time_of_day_ms(const LocalTime& t) {
    // Every log line carries one: the digits are put in place rather than formatted.
    if (t.hour < 0 || t.hour > 99 || t.minute < 0 || t.minute > 99 || t.second < 0 || t.second > 99 ||
        t.millisecond < 0 || t.millisecond > 999)
        return fmt::format("{:02}:{:02}:{:02}.{:03}", t.hour, t.minute, t.second, t.millisecond);
    char out[12] = {'0', '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0'};
    auto two = [&out](int at, int v) {
        out[at] = static_cast<char>('0' + v / 10);
        out[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, t.hour);
    two(3, t.minute);
    two(6, t.second);
    out[9] = static_cast<char>('0' + t.millisecond / 100);
    two(10, t.millisecond % 100);
    return std::string(out, sizeof out);
}
std::string time_of_day_ms() { return time_of_day_ms(local_now()); }

std::string date_text(const LocalTime& t) { return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day); }
std::string date_text() { return date_text(local_now()); }

CORVEL_HOOK(sleep_hook, void(double), [](double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(real_span(seconds));
})

void sleep(double seconds) { sleep_hook()(seconds); }

}  // namespace corvel::clock
