// The relaunch switch and the process watcher: the thread that notices the game has gone and
// brings it back, runs the freeze check while the game is there, and warns of a draining battery
// (Windows would sleep an unattended machine and end the run). A missing window alone proves
// nothing: the game's own modal dialogs are separate top-level windows, so a live game process
// always means nothing is restarted; and even a dead one must stay dead for three ticks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/threads.h"
#include "config/config.h"
#include "process/process.h"
#include "window/window.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

struct WatcherState {
    std::mutex m;  // leaf: one switch transition (enable, disable, a watcher's end) at a time
    std::atomic<bool> enabled{false};
    std::atomic<bool> running{false};
    // The watcher that is to run: an old one still waiting out its tick after a disable and an
    // enable sees a newer number and leaves, so one watcher runs after any sequence of calls.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<int> live{0};
    std::atomic<double> tick{WATCH_TICK};
    std::shared_ptr<threads::Thread> thread;
};

WatcherState& watcher_state() {
    static WatcherState& s = *new WatcherState;  // never destroyed: the daemon watcher may run during exit
    return s;
}

void idle(WatchLoopState& loop) {
    loop.misses = 0;
    loop.frozen_state.hits = 0;
}

template <class Test>
bool true_unless_error(Test&& test) {
    try {
        return test();
    } catch (const std::exception&) {
        return false;  // an abort or pause that cannot be read is not one
    }
}

void watch_battery(WatchLoopState& loop) {
    try {
        if (window::on_battery() != true) return;
        const std::optional<int> pct = window::battery_percent();
        if (!pct || *pct > BATTERY_WARN_PCT) return;
        const double gap = *pct <= BATTERY_ALARM_PCT ? BATTERY_ALARM_GAP : BATTERY_WARN_GAP;
        const double now = clock::monotonic();
        if (now - loop.last_batt_alarm < gap) return;
        loop.last_batt_alarm = now;  // claimed even when the line below fails
        const std::string n = std::to_string(*pct);
        logger::log("power",
                    "battery at " + n + "% and falling \u2014 Windows will sleep the machine and end the run. Plug the "
                    "charger in NOW.",
                    {.also_speak = true,
                     .speak_text = "Battery at " + n + " percent. Plug in the charger now or the run will die."});
    } catch (const std::exception&) {
        // the next tick asks again
    }
}

void relaunch(WatchLoopState& loop, const char* line) {
    loop.misses = 0;
    console::print(line);
    (void)restart_now();
}

// Sleeps one tick of real time (no wake-up: a disable during the sleep is seen after it).
void sleep_tick() {
    std::this_thread::sleep_for(clock::real_span(watch_tick_seconds()));
}

bool my_turn(std::uint64_t mine) {
    const WatcherState& s = watcher_state();
    return s.running.load() && s.generation.load() == mine;
}

void watch_loop(std::uint64_t mine) {
    WatcherState& s = watcher_state();
    s.live.fetch_add(1);
    struct Leaving {
        WatcherState& s;
        std::uint64_t mine;
        ~Leaving() {
            // A watcher that ends for any reason gives up its turn, so the next enable starts one.
            std::lock_guard g(s.m);
            if (s.generation.load() == mine) s.running.store(false);
            s.live.fetch_sub(1);
        }
    } leaving{s, mine};
    WatchLoopState loop;
    while (my_turn(mine)) {
        sleep_tick();
        if (!my_turn(mine)) break;
        // An error escaping a tick must not end supervision for the process without a word.
        quietly("process", "process watcher tick", [&loop] { watch_tick(loop); });
    }
}

}  // namespace

CORVEL_HOOK(run_aborted_hook, bool(), [] { return false; })
CORVEL_HOOK(restart_enabled_hook, bool(), [] { return watcher_state().enabled.load(); })

double watch_tick_seconds() { return watcher_state().tick.load(); }
void set_watch_tick_seconds(double s) { watcher_state().tick.store(s > 0.0 ? s : WATCH_TICK); }
bool watcher_running() { return watcher_state().running.load(); }
int live_watchers() { return watcher_state().live.load(); }

void watch_tick(WatchLoopState& loop) {
    if (!restart_enabled()) return idle(loop);
    if (true_unless_error([] { return run_aborted_hook()(); })) return idle(loop);
    watch_battery(loop);
    if (true_unless_error([] { return config::get("game_paused", "") == "True"; })) return idle(loop);

    if (const platform::Hwnd hwnd = window::find_game_window()) {
        if (const platform::Pid pid = window::window_pid(hwnd)) set_game_pid(pid);
        loop.misses = 0;
        try {
            check_frozen(loop.frozen_state);
        } catch (const std::exception&) {
            quiet_error_here("process", "freeze check");  // the next tick checks again
        }
        return;
    }
    const platform::Pid pid = game_pid();
    if (pid != 0 && pid_is_game(pid)) {
        loop.misses = 0;  // a dialog hides the window, or its title cannot be found
        return;
    }
    if (++loop.misses < WATCH_MISSES) return;
    relaunch(loop, pid == 0 ? "[process] Game window lost and no live PID known \u2014 restarting by exe name."
                            : "[process] Game window lost and process dead \u2014 restarting.");
}

void enable_restart(const std::optional<std::string>& exe_path) {
    try {
        (void)resolve_game_exe_path(exe_path);
    } catch (const std::exception&) {
        // relaunching is enabled without a path; a later kill learns it from the running client
    }
    try {
        if (const platform::Hwnd hwnd = window::find_game_window())
            if (const platform::Pid pid = window::window_pid(hwnd)) set_game_pid(pid);
    } catch (const std::exception&) {
        // the watcher refreshes the process id from the window on every tick
    }
    reset_recovery_run_state();
    set_last_kill_at(0.0);
    set_speech_bail(false);
    set_speech_down_since(0.0);
    set_speech_alarm_last(0.0);

    WatcherState& s = watcher_state();
    s.enabled.store(true);
    std::lock_guard g(s.m);
    if (s.running.load()) return;  // the running watcher carries on
    s.running.store(true);
    const std::uint64_t mine = s.generation.fetch_add(1) + 1;
    try {
        s.thread = threads::start_daemon(WATCHER_THREAD, [mine] { watch_loop(mine); });
    } catch (...) {
        s.running.store(false);
        throw;
    }
}

void disable_restart() {
    WatcherState& s = watcher_state();
    std::lock_guard g(s.m);
    s.enabled.store(false);
    s.running.store(false);
}

}  // namespace corvel::process
