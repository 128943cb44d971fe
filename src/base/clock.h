#pragma once
// The system's clocks.
//
// monotonic() is the one clock for time stamps and gaps. Its readings start at 1,000,000 s or more, so
// 0.0 can mean "never" and `now - last < gap` is false for a time stamp that was never set. Unit tests
// install a ManualClock to drive it by hand. Waits with a time-out (Event::wait, Lock::acquire) always
// use real time; only readings of monotonic() follow a manual clock.
//
// A test run may speed the engine's time up (time_scale below): monotonic() then runs k times faster
// than real time and every wait of the engine lasts 1/k of its seconds, so a practice world run at the
// same scale keeps every proportion of the game.
//
//   double last = 0.0;  // never
//   if (clock::monotonic() - last >= 10.0) { last = clock::monotonic(); ... }
//
// Wall-clock and local time also go through here so every file name and log line uses one rule.
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>

#include "base/hook.h"

namespace corvel::clock {

// Seconds, never going backwards, >= 1,000,000 from the first reading of the process on: the steady
// clock's reading (Python's time.monotonic()) plus MONOTONIC_OFFSET, unless a manual clock is installed.
inline constexpr double MONOTONIC_OFFSET = 1'000'000.0;
double monotonic();

// How many engine seconds pass per real second: CORVEL_TEST_TIME_SCALE from the environment (a test
// run's speed-up, at least 1; anything else, or none, is 1). The engine's own waits and pauses (sleep,
// Event::wait, Lock::acquire, interrupt::sleep, its timers and cadences) follow it; socket and HTTP
// time-outs, the console's flushes and file ages stay in real time.
double time_scale();
// The scale a value of CORVEL_TEST_TIME_SCALE asks for (nullptr: none given).
double time_scale_from_text(const char* text);
// Sets the scale for the rest of the process (unit tests); monotonic() goes on from where it stood.
void set_time_scale(double scale);
// A monotonic() reading as a reading of the steady clock (Python's time.monotonic()), and back: the
// offset, and at a sped-up scale the scale too.
double to_steady_seconds(double reading);
double from_steady_seconds(double steady);
// The real time a wait of `seconds` engine seconds lasts (seconds / time_scale()).
double real_seconds(double seconds);
std::chrono::steady_clock::duration real_span(double seconds);

// A clock moved by hand. Starts at 1,000,000 s unless told otherwise. Safe to move from any thread.
class ManualClock {
public:
    explicit ManualClock(double start = 1'000'000.0) : now_(start) {}
    double now() const { return now_.load(); }
    void set(double t) { now_.store(t); }
    void advance(double dt) { now_.fetch_add(dt); }

private:
    std::atomic<double> now_;
};

// Routes monotonic() to `manual` until install_manual(nullptr). The clock must outlive its installation;
// a reading under way on the clock being replaced has ended when this returns.
void install_manual(ManualClock* manual);

// Installs a manual clock for the life of a scope (unit tests).
class ScopedManualClock {
public:
    explicit ScopedManualClock(double start = 1'000'000.0) : clock_(start) { install_manual(&clock_); }
    ~ScopedManualClock() { install_manual(nullptr); }
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;
    ManualClock& operator*() { return clock_; }
    ManualClock* operator->() { return &clock_; }

private:
    ManualClock clock_;
};

// A plain sleep of the calling thread (nothing for 0 or less). It goes through sleep_hook, whose
// fallback is the real sleep, so a unit test can make the sleeps of the code under test move its
// manual clock instead:
//   auto seam = clock::sleep_hook().install([&](double s) { manual->advance(s); });
void sleep(double seconds);
Hook<void(double seconds)>& sleep_hook();

// Seconds since the Unix epoch (Python's time.time()).
double wall_time();

struct LocalTime {
    int year = 1970;    // e.g. 2026
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int hour = 0;       // 0..23
    int minute = 0;     // 0..59
    int second = 0;     // 0..60 (leap second)
    int millisecond = 0;  // 0..999, cut, not rounded
    int weekday = 3;    // Monday = 0 .. Sunday = 6, as Python's datetime.weekday()
};

LocalTime local_now();
// The local time of a wall_time() reading.
LocalTime local_time(double wall);

namespace detail {
// The system's local calendar of whole seconds since 1970, in its time zone of the moment
// (clock_posix.cpp, clock_windows.cpp).
std::tm local_calendar(std::time_t secs);
}  // namespace detail

// "HH:MM:SS.mmm" and "YYYY-MM-DD" of the local time now, or of a given local time.
std::string time_of_day_ms();
std::string time_of_day_ms(const LocalTime& t);
std::string date_text();
std::string date_text(const LocalTime& t);

}  // namespace corvel::clock
