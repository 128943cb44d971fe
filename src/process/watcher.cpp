// The relaunch switch and the process watcher: the thread that notices the game has gone and
// brings it back, runs the freeze check while the game is there, and warns of a draining battery
// (Windows would sleep an unattended machine and end the run). A missing window alone proves
// nothing: the game's own modal dialogs are separate top-level windows, so a live game process
// always means nothing is restarted; and even a dead one must stay dead for three ticks. A game this
// watcher saw that has closed is said at once, before any fault its absence causes elsewhere, and
// the run stands down for it as it does for a relaunch.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/console.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/threads.h"
#include "agentlink/agentlink.h"
#include "config/config.h"
#include "memsafe/memsafe.h"
#include "patrol/picker_steps.h"
#include "process/process.h"
#include "session/death_watch.h"
#include "process/recovery_brackets.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"
#include "window/window.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

struct WatcherState {
    std::mutex m;  // leaf: one switch transition (enable, disable, a watcher's end) at a time
    std::atomic<bool> enabled{false};
    std::atomic<bool> watching{false};  // the run's own watch: up while a run is up
    std::atomic<bool> running{false};
    // The watcher that is to run: an old one still waiting out its tick after a disable and an
    // enable sees a newer number and leaves, so one watcher runs after any sequence of calls.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<int> live{0};
    std::atomic<double> tick{WATCH_TICK};
    Event wake;  // a sign that the game may have closed: look before the tick is over
    std::shared_ptr<threads::Thread> thread;
};

WatcherState& watcher_state() {
    static WatcherState& s = *new WatcherState;  // never destroyed: the daemon watcher may run during exit
    return s;
}

using log_lines::log_line;

// While the game is gone nothing may press into it or read its absence as a fault of its own: the
// menu pause keeps the background threads off the keyboard, game_gone stands down whatever stands
// down for a relaunch (farming, combat, errands, the watchdogs).
struct GoneStandDown {
    brackets::MenuPause keys;
    GoneStandDown() { set_game_gone(true); }
    ~GoneStandDown() {
        shared_state::note_stood_up();
        set_relaunch_announced(false);
        set_game_gone(false);
    }
    GoneStandDown(const GoneStandDown&) = delete;
    GoneStandDown& operator=(const GoneStandDown&) = delete;
};

// While the client runs without its agent nothing can read the game or hear it: no key may go in
// blind, and no silence it causes (an empty farm, a radar, a menu, a still patrol, a mute reader) may
// be said as a fault of its own. agent_out refuses every key-down and stands down what stands down
// for a relaunch; the menu pause keeps the background threads off the keyboard.
struct AgentOutStandDown {
    brackets::MenuPause keys;
    AgentOutStandDown() { shared_state::set_agent_out(true); }
    ~AgentOutStandDown() {
        shared_state::note_stood_up();  // before the farm goes on
        shared_state::set_agent_out(false);
    }
    AgentOutStandDown(const AgentOutStandDown&) = delete;
    AgentOutStandDown& operator=(const AgentOutStandDown&) = delete;
};

void idle(WatchLoopState& loop) {
    loop.misses = 0;
    loop.frozen_state.hits = 0;
    loop.gone_stand_down.reset();
    loop.agent_out_stand_down.reset();
    loop.seen_agent = false;
}

// The character may have died while nothing heard it: HP 0 is the death the game's two lines would
// have told. Asked of the agent itself (the memory reader's gate may still be settling), and said and
// handed to the recovery before the run stands up, so no farming key goes into the dead character.
void look_for_a_death_meanwhile() {
    const std::optional<long long> hp = agentlink::rpc_playerhp();
    if (hp && *hp == 0) session::death_seen_in_hp();
}

// The agent answers again: the memory reader is back at once, and a death during the outage is found
// before the run stands up (a recovery that takes it holds the farm from there).
void agent_answers_again(WatchLoopState& loop) {
    log_line("the game's agent answers again \u2014 re-attaching the memory reader and looking for a death before "
             "the run stands up");
    memsafe::note_link_back();
    patrol::set_hunt_reattach_time(0.0);
    quietly("process", "look for a death during the agent's outage", [] { look_for_a_death_meanwhile(); });
    loop.agent_out_stand_down.reset();
}

// A relaunch or an in-place login kills, starts and logs in the client itself: its silent agent is
// the recovery's own. The grace after it is not: a client back in the world whose agent goes is an
// outage like any other.
bool recovery_owns_the_game() { return recovery_lock_busy() || recovery_active() || game_gone(); }

// The client runs (its window or its live process was just seen): is its agent there?
void watch_agent(WatchLoopState& loop) {
    if (loop.gone_stand_down || !agentlink::running()) return;  // no link is wanted: nothing can be missed
    const bool attached = agentlink::is_attached();
    // Noted at every look, a recovery's too: a relaunched client's agent that answered and then went
    // is an outage even when no look of the watcher's own came between.
    if (attached) loop.seen_agent = true;
    if (recovery_owns_the_game()) return;
    if (loop.agent_out_stand_down) {
        if (attached) return agent_answers_again(loop);
        // A request that gets through calls the push reader back at once, without its back-off.
        (void)agentlink::ping();
        return;
    }
    if (attached || !loop.seen_agent || agentlink::unanswered_since() == 0.0) return;  // a line that came back
    loop.agent_out_stand_down = std::make_shared<AgentOutStandDown>();
    log_line("the game's window and process are here but its agent has stopped answering \u2014 the run stands down "
             "until it answers again",
             {.also_speak = true, .speak_text = AGENT_OUT_SPOKEN});
}

void game_here(WatchLoopState& loop) {
    loop.seen_game = true;
    if (!loop.gone_stand_down) return;
    loop.gone_stand_down.reset();
    log_line("the game's window is back \u2014 the run stands up again");
}

// The first tick that finds the game it saw gone: said first, in one line that names it.
void game_closed(WatchLoopState& loop, bool relaunch_on) {
    loop.agent_out_stand_down.reset();  // the closed game is the cause: its agent went with it
    loop.seen_agent = false;
    loop.gone_stand_down = std::make_shared<GoneStandDown>();
    if (relaunch_on && relaunch_would_begin()) {
        set_relaunch_announced(true);  // before the line: a relaunch on another thread may start at once
        log_line("the game's window and process are gone \u2014 the client has closed; the run stands down until "
                 "it is relaunched",
                 {.also_speak = true, .speak_text = GAME_CLOSED_RELAUNCH_SPOKEN});
        return;
    }
    // A restart promised here would not come: the relaunch says why itself when it is asked for.
    if (relaunch_on) {
        log_line("the game's window and process are gone and no relaunch can begin now \u2014 the client has closed; "
                 "the run stands down until the game is back",
                 {.also_speak = true, .speak_text = GAME_CLOSED_NO_RELAUNCH_SPOKEN});
        return;
    }
    log_line("the game's window and process are gone and auto_restart is off \u2014 the client has closed and the "
             "bot cannot recover on its own, so the run stops",
             {.also_speak = true, .speak_text = GAME_CLOSED_NO_RELAUNCH_SPOKEN});
    quietly("process", "stop the run for a closed game", [] { shared_state::stop_run(); });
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
    if (!shared_state::restart_now()) return;
    loop.gone_stand_down.reset();  // back and logged in: the recovery's grace follows
    // The login walk went through the new client's agent: an outage from here on is said, however soon.
    quietly("process", "look at the relaunched game's agent", [&loop] { watch_agent(loop); });
}

// Sleeps one tick (a disable during the sleep is seen after it), looking for a closed game each time
// it is woken meanwhile.
void sleep_tick(WatchLoopState& loop) {
    Event& wake = watcher_state().wake;
    const auto end = std::chrono::steady_clock::now() + clock::real_span(watch_tick_seconds());
    for (;;) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        const double engine_left = std::chrono::duration<double>(left).count() * clock::time_scale();
        if (!wake.wait(engine_left)) return;
        wake.clear();
        quietly("process", "process watcher look", [&loop] { look_for_closed_game(loop); });
    }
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
        sleep_tick(loop);
        if (!my_turn(mine)) break;
        // An error escaping a tick must not end supervision for the process without a word.
        quietly("process", "process watcher tick", [&loop] { watch_tick(loop); });
    }
}

// Under the switch's mutex: starts a watcher unless one is to keep running.
void ensure_watcher_locked(WatcherState& s) {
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

}  // namespace

CORVEL_HOOK(run_aborted_hook, bool(), [] { return false; })
CORVEL_HOOK(game_watch_on_hook, bool(), [] { return watcher_state().watching.load(); })

bool relaunch_switch_on() { return watcher_state().enabled.load(); }

double watch_tick_seconds() { return watcher_state().tick.load(); }
void set_watch_tick_seconds(double s) { watcher_state().tick.store(s > 0.0 ? s : WATCH_TICK); }
bool watcher_running() { return watcher_state().running.load(); }
int live_watchers() { return watcher_state().live.load(); }

void watch_tick(WatchLoopState& loop) {
    const bool relaunch_on = shared_state::restart_enabled();
    if (!relaunch_on && !game_watch_on()) return idle(loop);
    if (true_unless_error([] { return run_aborted_hook()(); })) return idle(loop);
    watch_battery(loop);
    quietly("process", "look at the screen reader", [] { look_at_reader(); });
    if (true_unless_error([] { return config::get("game_paused", "") == "True"; })) return idle(loop);

    if (const platform::Hwnd hwnd = window::find_game_window()) {
        if (const platform::Pid pid = window::window_pid(hwnd)) set_game_pid(pid);
        loop.misses = 0;
        game_here(loop);
        quietly("process", "look at the game's agent", [&loop] { watch_agent(loop); });
        if (!relaunch_on) return;  // a freeze can only be answered by a relaunch
        try {
            check_frozen(loop.frozen_state);
        } catch (const std::exception&) {
            quiet_error_here("process", "freeze check");  // the next tick checks again
        }
        return;
    }
    const platform::Pid pid = game_pid();
    const Seen seen = pid != 0 ? game_process_seen(pid) : Seen::no;
    if (seen == Seen::yes) {
        loop.misses = 0;  // a dialog hides the window, or its title cannot be found
        game_here(loop);
        quietly("process", "look at the game's agent", [&loop] { watch_agent(loop); });
        return;
    }
    ++loop.misses;
    // A process seen ended is proof at once; a window merely not found, or with a process that cannot
    // be checked (a desktop that does not answer for a moment), is proof once it stays away. A recovery
    // that killed the client itself is relaunching it: nothing has closed under it.
    const bool ended = pid != 0 && seen == Seen::no;
    if (!loop.gone_stand_down && !recovery_lock_busy() && (ended || (loop.seen_game && loop.misses >= WATCH_MISSES)))
        game_closed(loop, relaunch_on);
    if (!relaunch_on || loop.misses < WATCH_MISSES) return;
    relaunch(loop, pid == 0 ? "[process] Game window lost and no live PID known \u2014 restarting by exe name."
                            : "[process] Game window lost and process dead \u2014 restarting.");
}

// Counts no miss: the relaunch keeps its three ticks.
void look_for_closed_game(WatchLoopState& loop) {
    const bool relaunch_on = shared_state::restart_enabled();
    if (loop.gone_stand_down || recovery_lock_busy() || (!relaunch_on && !game_watch_on())) return;
    if (true_unless_error([] { return run_aborted_hook()(); })) return;
    if (true_unless_error([] { return config::get("game_paused", "") == "True"; })) return;
    if (window::find_game_window() != 0) return watch_agent(loop);
    const platform::Pid pid = game_pid();
    if (pid != 0 && game_process_seen(pid) == Seen::yes) return watch_agent(loop);
    if (pid == 0 || game_process_seen(pid) != Seen::no) return;  // only a process seen ended is proof
    game_closed(loop, relaunch_on);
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
    ensure_watcher_locked(s);
}

void disable_restart() {
    WatcherState& s = watcher_state();
    std::lock_guard g(s.m);
    s.enabled.store(false);
    if (!s.watching.load()) s.running.store(false);  // the run's own watch keeps its watcher
}

void wake_watcher() { watcher_state().wake.set(); }

void start_game_watch() {
    // The game as it is now: a process id left from an earlier run says nothing about this one.
    try {
        const platform::Hwnd hwnd = window::find_game_window();
        const platform::Pid pid = hwnd ? window::window_pid(hwnd) : 0;
        if (pid != 0)
            set_game_pid(pid);
        else if (game_pid() != 0 && game_process_seen(game_pid()) == Seen::no)
            set_game_pid(0);
    } catch (const std::exception&) {
        // the watcher refreshes the process id from the window on every tick
    }
    WatcherState& s = watcher_state();
    s.watching.store(true);
    std::lock_guard g(s.m);
    ensure_watcher_locked(s);
}

void stop_game_watch() {
    WatcherState& s = watcher_state();
    std::lock_guard g(s.m);
    s.watching.store(false);
    if (!s.enabled.load()) s.running.store(false);
}

// A watcher a test left on leaves at its next tick; a fresh process watches nothing, at the default tick.
CORVEL_STATE_RESETS("process", nullptr, [] {
    disable_restart();
    stop_game_watch();
    set_watch_tick_seconds(WATCH_TICK);
})

}  // namespace corvel::process
