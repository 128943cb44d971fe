#pragma once
// Ctrl-C while a script sits in a long C++ wait.
//
// The host (the binding) receives interrupts on one thread only: Python's main thread, where its
// signal handlers run. While that thread waits in C++ without the interpreter lock, the handlers
// cannot run, so every long wait on it wakes at least every SLICE seconds to call check(): the
// host's check looks for a pending interrupt and throws it (a HostInterrupt). Waits on any other
// thread, and every wait before a host installs its check, block in one piece as before.
//
//   // the host, when it loads
//   interrupt::check_hook().set([] { if (signal_pending()) throw HostInterrupt{...}; });
//   interrupt::watch_thread(std::this_thread::get_id());
//
//   // a wait of its own (Event::wait, Lock::acquire, the pump's sleeps and the socket reads already do)
//   interrupt::sleep(retry_delay);
//   bool ready = interrupt::wait_in_slices(timeout, [&](double slice) { return poll_for(slice); });
#include <thread>
#include <vector>

#include "base/hook.h"

namespace corvel::interrupt {

// The longest a wait on the watched thread blocks between two checks (and the shortest gap
// between two checks: the host's check takes the interpreter lock).
inline constexpr double SLICE = 0.1;

// The host's check; throws when an interrupt is pending. The fallback finds none.
Hook<void()>& check_hook();
// The one thread whose waits wake for the check (a default id: none).
void watch_thread(std::thread::id id);
// True on the watched thread once a check is installed.
bool watched();
// On the watched thread, runs the check unless one ran less than SLICE ago; never while an
// exception is unwinding the stack. Elsewhere it does nothing.
void check();

// Sleeps `seconds` of engine time (clock::real_seconds), in slices with a check after each on the
// watched thread.
void sleep(double seconds);

// Waits until `wait(slice)` answers true or `timeout` seconds passed (negative: no limit). On the
// watched thread the wait runs in slices of at most SLICE, with a check after each that came back
// false; elsewhere it is one call, wait(timeout). Returns the last answer.
template <class Wait>
bool wait_in_slices(double timeout, Wait&& wait);

// ---- termination signals ---------------------------------------------------------------------------
// SIGTERM and SIGHUP would end the process on the spot, without the exit routines: learned tiles since
// the last flush lost, no footer on the session log, held keys left down in the game. The host turns
// the first of them into its own interrupt (as Ctrl-C is), so the script unwinds and the exit
// routines run; a second one ends the process at once, as the signal itself would have.
//
//   interrupt::catch_exit_signals([](int sig) { PyErr_SetInterruptEx(sig); });  // the host, at load
//
// `forward` runs inside the signal handler: it must be async-signal-safe. A signal the process
// ignores when this is called (nohup's SIGHUP) stays ignored. Idempotent; the latest forward wins.
// No-op where the system has no such signals.
using SignalForward = void (*)(int signum);
void catch_exit_signals(SignalForward forward);
// The termination signals catch_exit_signals would take now: SIGTERM and SIGHUP unless ignored.
std::vector<int> exit_signals();
// The termination signal that asked for the exit; 0 while none came.
int exit_signal();

}  // namespace corvel::interrupt

#include <algorithm>
#include <chrono>

namespace corvel::interrupt {

template <class Wait>
bool wait_in_slices(double timeout, Wait&& wait) {
    if (!watched()) return wait(timeout);
    using Clock = std::chrono::steady_clock;
    const bool forever = !(timeout >= 0);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(forever ? 0.0 : timeout));
    for (;;) {
        const double left = forever ? SLICE : std::chrono::duration<double>(deadline - Clock::now()).count();
        if (wait(std::clamp(left, 0.0, SLICE))) return true;
        check();
        if (!forever && Clock::now() >= deadline) return false;
    }
}

}  // namespace corvel::interrupt
