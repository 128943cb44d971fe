#include "base/interrupt.h"

#include <atomic>
#include <exception>

namespace corvel::interrupt {

CORVEL_HOOK(check_hook, void(), [] {})

namespace {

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
    wait_in_slices(seconds, [](double slice) {
        std::this_thread::sleep_for(std::chrono::duration<double>(slice));
        return false;
    });
}

}  // namespace corvel::interrupt
