// The patrol watchdog: one thread per farm_patrol call that judges the patrol only by the game's
// own signs of progress (a new kill, or a walk of more than wd_move_min tiles). Half the watchdog
// time without either warns and forces a soft recovery; the full time stands down for whatever
// explains the silence (a recovery running, a network outage, a game killed minutes ago), then
// relaunches the game when relaunch is on, or stops the bot.
#include "patrol/watchdog.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "combat/flags.h"
#include "actions/coordination.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "earcons/earcons.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/hooks.h"
#include "patrol/neighbours.h"
#include "patrol/patrol_call.h"
#include "patrol/watchdog_ladder.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "window/window.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"

namespace corvel::patrol {

namespace {

constexpr double CYCLE_SEC = 30.0;
constexpr double SLOW_PUMP_SEC = 5.0;      // a pump that held us longer was a pause, not idleness
constexpr double SILENCE_BEFORE_HOLD = 60.0;
constexpr double ESC_GAP_SEC = 0.3;
constexpr int ESC_ROUNDS = 2;

TilePos tile_now() {
    auto& p = shared_state::position();
    return TilePos{p.x.load(), p.y.load()};
}

// The 30 s between cycles in one wait, cut short when the call's clean-up wakes it (it clears the run
// flag first), so a returning farm_patrol never waits a whole cycle for its watchdog. The cycle that
// follows pumps the abort, so a Ctrl-C or a script exit is met at most one cycle later here, while
// the patrol loop meets it at once on its own thread.
void nap(Event& wake) { (void)wake.wait(CYCLE_SEC); }

bool game_recovering_now() {
    bool recovering = false;
    quietly("patrol", "watchdog recovery check", [&] { recovering = shared_state::game_recovering(); });
    return recovering;
}

}  // namespace

WatchdogLadder::WatchdogLadder(double watchdog_min, std::string minutes_text, long long move_min)
    : watchdog_min_(watchdog_min), minutes_text_(std::move(minutes_text)), move_min_(move_min),
      kill_(combat::last_kill_time()), pos_(tile_now()), stamp_(clock::monotonic()) {}

bool WatchdogLadder::cycle() {
    double t0 = clock::monotonic();
    try {
        shared_state::check_abort();
    } catch (const ScriptExit&) {  // the run is ending: the patrol loop meets the exit on its own thread
        return false;
    }
    if (clock::monotonic() - t0 > SLOW_PUMP_SEC) {
        stamp_ = clock::monotonic();
        return true;
    }
    return step(combat::last_kill_time(), tile_now());
}

bool WatchdogLadder::step(double kill_time, TilePos pos) {
    double now = clock::monotonic();
    long long moved = std::max(std::llabs(static_cast<long long>(pos.x) - pos_.x),
                               std::llabs(static_cast<long long>(pos.y) - pos_.y));
    // Lying dead and respawning is the death recovery's time, not idleness: no warning, no relaunch.
    if (kill_time != kill_ || moved > move_min_ || shared_state::is_death_recovering()) {
        kill_ = kill_time;
        pos_ = pos;
        stamp_ = now;
        warned_ = false;
        return true;
    }
    double idle = now - stamp_;
    if (!warned_ && idle > watchdog_min_ * 30.0) {
        // A game that has closed or is being relaunched is process supervision's, which has said so:
        // no warning and no soft recovery pressed into it.
        if (game_recovering_now()) {
            stamp_ = now;
            return true;
        }
        first_stage(idle);
    }
    if (idle > watchdog_min_ * 60.0) return second_stage();
    return true;
}

void WatchdogLadder::first_stage(double idle) {
    warned_ = true;
    std::string m = std::to_string(static_cast<long long>(std::floor(idle / 60.0)));
    quietly("patrol", "watchdog warning", [&] {
        logger::log("patrol",
                    "WARNING: no kills or movement for " + m + " min — the bot may be stuck; forcing a recovery (auto-stop at " +
                        minutes_text_ + " min if it doesn't help)",
                    {.also_speak = true, .speak_text = "Warning. No kills or movement for " + m + " minutes. Trying to recover."});
    });
    // A menu, bag or shop flow owns the game client: never press into it.
    if (shared_state::pause_background.is_set()) return;
    quietly("patrol", "watchdog soft recovery", [&] { soft_recovery(); });
}

void WatchdogLadder::soft_recovery() {
    actions::stop_go();
    // Escape with nothing open opens the game menu, the very state this means to clear: press it only
    // while the world probe says something is still open.
    for (int i = 0; i < ESC_ROUNDS; ++i) {
        if (actions::ensure_in_the_world("watchdog recovery")) break;
        keyboard::keypress("esc");
        clock::sleep(ESC_GAP_SEC);
    }
    quietly("patrol", "watchdog focus", [] { window::focus_game(); });
    actions::set_nav_paused(false);
    keyboard::keypress("e");
    logger::log("patrol", "watchdog recovery: leg aborted, dialogs cleared, position re-pinged — the farm loop should replan now");
}

bool WatchdogLadder::second_stage() {
    bool recovering = false;
    try {
        recovering = shared_state::game_recovering();
    } catch (const std::exception&) {
        quiet_error_here("patrol", "watchdog recovery check");
    }
    if (recovering) {
        stamp_ = clock::monotonic();
        return true;
    }

    bool outage = false;
    try {
        auto age = navigation::game_signals_age_hook()();
        outage = age && *age > SILENCE_BEFORE_HOLD && shared_state::read_silence_is_network(net_);
        if (!outage) neighbours::clear_network_hold(net_);
    } catch (const std::exception&) {
        quiet_error_here("patrol", "watchdog network check");
    }
    if (outage) {
        stamp_ = clock::monotonic();
        return true;
    }

    bool cooldown = false, restart_on = false, relaunched = false;
    try {
        cooldown = shared_state::kill_cooldown_active();
        if (!cooldown) {
            restart_on = shared_state::restart_enabled();
            if (restart_on) {
                speak::speak("No kills or movement for " + minutes_text_ +
                             " minutes. Restarting the game.");
                relaunched = shared_state::restart_and_login(true);
            }
        }
    } catch (const std::exception&) {
        quiet_error_here("patrol", "watchdog restart");
    }
    if (cooldown) {
        stamp_ = clock::monotonic();
        return true;
    }
    bool lost_race = false;
    if (!relaunched) {
        try {
            lost_race = shared_state::game_recovering();
        } catch (const std::exception&) {
            quiet_error_here("patrol", "watchdog recovery check");
        }
    }
    if (relaunched || lost_race) {
        stamp_ = clock::monotonic();
        warned_ = false;
        return true;
    }
    if (restart_on) {
        quietly("patrol", "watchdog alarm", [] { earcons::alarm_beep_hook()(); });
        speak::speak("Alarm. No kills or movement for " + minutes_text_ +
                     " minutes and the game did not come back. Still trying.");
        stamp_ = clock::monotonic();
        warned_ = false;
        return true;
    }
    speak::speak("No kills or movement for " + minutes_text_ +
                 " minutes and the patrol loop is not responding -- stopping bot.");
    quietly("patrol", "watchdog stop", [] { shared_state::stop_run(); });
    return false;
}

std::shared_ptr<threads::Thread> start_patrol_watchdog(PatrolCall& call) {
    auto running = call.wd_running;
    auto wake = call.wd_wake;
    double minutes = call.watchdog_min;
    std::string text = call.watchdog_min_text;
    long long move_min = call.wd_move_min;
    return threads::start_daemon("corvel-patrol-watchdog", [running, wake, minutes, text, move_min] {
        WatchdogLadder ladder(minutes, text, move_min);
        // The flag is read only after a nap: the clean-up that clears it always wakes the nap.
        for (;;) {
            nap(*wake);
            if (!running->load() || !ladder.cycle()) return;
        }
    });
}

}  // namespace corvel::patrol
