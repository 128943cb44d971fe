#include "base/interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>

#include "base/clock.h"

namespace corvel::interrupt {

CORVEL_HOOK(check_hook, void(), [] {})

namespace {

// state kept: the script's thread, named once at import
std::atomic<std::thread::id> g_watched{};

using Clock = std::chrono::steady_clock;

}  // namespace

void watch_thread(std::thread::id id) { g_watched.store(id, std::memory_order_release); }

bool watched() {
    return g_watched.load(std::memory_order_acquire) == std::this_thread::get_id() && check_hook().is_installed();
}

void check() {
    if (!watched() || std::uncaught_exceptions() > 0) return;
    thread_local Clock::time_point last{};
    const auto now = Clock::now();
    if (last != Clock::time_point{} && now - last < std::chrono::duration<double>(SLICE)) return;
    last = now;
    check_hook()();
}

void sleep(double seconds) {
    if (!(seconds > 0)) return;
    wait_in_slices(clock::real_seconds(seconds), [](double slice) {
        std::this_thread::sleep_for(std::chrono::duration<double>(slice));
        return false;
    });
}

namespace {

// state kept: the signal handlers' wiring, set up once per process
std::atomic<int> g_exit_signal{0};
std::atomic<SignalForward> g_forward{nullptr};

#ifndef _WIN32
constexpr int kExitSignals[] = {SIGTERM, SIGHUP};

void on_exit_signal(int sig) {
    const int saved_errno = errno;
    int none = 0;
    if (g_exit_signal.compare_exchange_strong(none, sig)) {
        if (SignalForward forward = g_forward.load()) {
            forward(sig);
            errno = saved_errno;
            return;
        }
    }
    // The second termination signal (or no host to hand the first to): what the signal does by
    // default, now. The signal is blocked while its handler runs, so it lands as this one returns.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    errno = saved_errno;
}

bool ignored(int sig) {
    struct sigaction now {};
    return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}
#endif

}  // namespace

std::vector<int> exit_signals() {
    std::vector<int> out;
#ifndef _WIN32
    for (int sig : kExitSignals)
        if (!ignored(sig)) out.push_back(sig);
#endif
    return out;
}

void catch_exit_signals(SignalForward forward) {
    g_forward.store(forward);
#ifndef _WIN32
    for (int sig : exit_signals()) {
        struct sigaction act {};
        act.sa_handler = on_exit_signal;
        sigemptyset(&act.sa_mask);
        for (int other : kExitSignals) sigaddset(&act.sa_mask, other);  // one handler at a time
        act.sa_flags = 0;  // no SA_RESTART: a blocking call on the main thread returns to look
        sigaction(sig, &act, nullptr);
    }
#endif
}

int exit_signal() { return g_exit_signal.load(); }

}  // namespace corvel::interrupt
