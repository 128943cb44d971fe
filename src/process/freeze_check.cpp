// The freeze check, once per watcher tick while the game window is found: has the game stopped
// reporting anything while its window and process live? It must not be stalled by the failure it
// watches for, so it takes none of the shared locks and reads the game only through time stamps
// other threads wrote. A false restart mid-run is a disaster of its own, so it stands down whenever
// silence has an innocent explanation, wants three verdicts in a row, and then tries the cheapest
// remedy first: hold an outage, log in where the client stands, and only then kill and relaunch.
#include <exception>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "config/config.h"
#include "logger/logger.h"
#include "process/process.h"
#include "process/recovery_brackets.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"
#include "shared_state/shared_state.h"
#include "window/window.h"
#include "process/log_lines.h"

namespace corvel::process {

namespace {

using log_lines::log_line;
using log_lines::say_on_its_own_thread;
using log_lines::whole;

void stand_down(SilenceWatchState& state) { state.hits = 0; }

std::optional<bool> hung_or_unknown() {
    try {
        return window::is_game_hung();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

enum class Step { done, next };

// Steps 4.1-4.5: under the latch the check only looks for a way out of it.
void while_latched(SilenceWatchState& state) {
    stand_down(state);
    const std::optional<double> age = game_signals_age();
    if (age && *age < LATCH_CLEAR_FRESH_SEC) {
        clear_manual_login_latch();
        return;
    }
    if (host_internet_up()) {
        const bool was_offline = state.offline_while_latched.value_or(false);
        state.offline_while_latched.reset();
        if (was_offline) {
            log_line("the internet is back \u2014 the manual-login latch was set during the outage, so clearing it and "
                     "letting auto-recovery try again",
                     {.also_speak = true, .speak_text = "The internet is back. Trying to recover."});
            clear_manual_login_latch();
            return;
        }
    } else {
        state.offline_while_latched = true;
    }
    try {
        if (window::is_game_hung() == true && !kill_cooldown_active()) {
            log_line("waiting for a manual login, but the window is now genuinely HUNG (Not Responding) \u2014 that is a "
                     "freeze, not a login problem, so recovering it anyway");
            clear_manual_login_latch();
            brackets::FrozenRelaunch frozen;
            (void)shared_state::restart_now();
            return;
        }
    } catch (const std::exception&) {
        // the alarm below still reaches the user
    }
    fire_manual_alarm();
}

Step menu_pause(SilenceWatchState& state, double now) {
    if (!shared_state::pause_background.is_set()) {
        state.pause_since.reset();
        state.pause_log_t.reset();
        return Step::next;
    }
    stand_down(state);
    const double since = state.pause_since.value_or(0.0);
    if (since == 0.0) {
        state.pause_since = now;
        return Step::done;
    }
    if (now - since > STUCK_MENU_AFTER && now - state.pause_log_t.value_or(0.0) > STUCK_MENU_AFTER) {
        state.pause_log_t = now;
        log_line("a menu flow has claimed the keyboard for " + whole((now - since) / 60.0) +
                     " min and the freeze watchdog is disarmed while it does \u2014 that is a stuck flow, not a menu",
                 {.also_speak = true,
                  .speak_text = "A menu has been open for a long time and the bot's watchdog is switched off. Something "
                                "is stuck."});
    }
    return Step::done;
}

Step unfocused(SilenceWatchState& state, double now) {
    if (window::is_game_focused()) {
        state.unfocused_since.reset();
        state.unfocused_logged.reset();
        return Step::next;
    }
    const double earlier = state.unfocused_since.value_or(0.0);
    if (earlier == 0.0) state.unfocused_since = now;
    if (window::is_game_hung() == true) return Step::next;  // a hung window is a freeze, focused or not
    stand_down(state);
    const double spell = earlier == 0.0 ? 0.0 : now - earlier;
    if (spell > UNFOCUSED_GRACE && !state.unfocused_logged.value_or(false)) {
        state.unfocused_logged = true;
        log_line("reads are silent because the BOT is paused (the game window is not focused) and the window is still "
                 "responsive \u2014 that says nothing about the game, so no freeze is being counted");
    }
    return Step::done;
}

Step detached(SilenceWatchState& state, double now) {
    if (agentlink::is_attached() && !agentlink::read_gate_closed()) {
        state.reader_down_since.reset();
        return Step::next;
    }
    const double since = state.reader_down_since.value_or(0.0);
    if (since == 0.0) {
        state.reader_down_since = now;
        stand_down(state);
        return Step::done;
    }
    if (now - since < DETACHED_GRACE) {
        stand_down(state);
        return Step::done;
    }
    return Step::next;  // blind long enough to count
}

// A guarded stand-down test: a service that fails there is no reason to stand down.
template <class Test>
Step guarded_step(Test&& test) {
    try {
        return test();
    } catch (const std::exception&) {
        return Step::next;
    }
}

void try_login_in_place(SilenceWatchState& state, long long tries, double age) {
    const std::string attempt = std::to_string(tries + 1);
    // Said and counted as the login begins, never before: a refusal tries nothing.
    bool began = false;
    const actions::LoginResult result = login_in_place([&] {
        began = true;
        state.login_tries = tries + 1;
        log_line("the game is running and responding but reporting nothing for " + whole(age) +
                     "s \u2014 that is what a login screen looks like. Trying to log in where it stands (attempt " +
                     attempt + "/3) instead of killing a healthy client.");
        // The recovery lock is held here, and the reader is checked only after this line.
        say_on_its_own_thread(IN_PLACE_LOGIN_LINE_THREAD, IN_PLACE_LOGIN_SPOKEN);
    });
    if (!began) {
        quietly("process", "log the refused in-place login", [] {
            logger::log_every("process",
                              "an in-place login could not begin (another recovery holds the client, the computer is "
                              "locked or a manual login is awaited) \u2014 no attempt counted, nothing killed for it",
                              "process.in_place_refused", IN_PLACE_REFUSED_LINE_EVERY);
        });
        return;
    }
    if (result == actions::LoginResult::logged_in) {
        log_line("logged back in \u2014 farming resumes");
        clear_network_hold(state);
        return;
    }
    if (result == actions::LoginResult::no_login_needed) {
        log_line("the character is already in the world, so there was nothing to log in \u2014 but it is still reporting "
                 "nothing, so this is NOT fixed (attempt " + attempt + "/3)");
        return;
    }
    log_line("the in-place login did not take (attempt " + attempt + "/3)");
}

}  // namespace

void check_frozen(SilenceWatchState& state) {
    const double after = config::get_float("freeze_restart_after", 180.0);
    if (after <= 0.0) return;

    if (config::get("game_paused", "") == "True") {
        stand_down(state);
        clear_network_hold(state, false);
        logger::log_every("process",
                          "the owner has the bot PAUSED \u2014 the freeze/outage watcher is standing down until resume "
                          "(silence while paused is the pause, not a failure)",
                          "process.paused_standdown", PAUSED_LINE_EVERY);
        return;
    }
    if (relaunch_stand_down()) {
        stand_down(state);
        clear_network_hold(state, false);  // the attempt count survives the grace window, so the ladder climbs
        return;
    }
    if (manual_login_needed()) {
        while_latched(state);
        return;
    }
    const double now = clock::monotonic();
    // The agent's outage holds the menu pause itself: that pause is no stuck menu flow.
    if (!shared_state::agent_out() && guarded_step([&] { return menu_pause(state, now); }) == Step::done) return;
    if (guarded_step([&] {
            if (!window::session_locked()) return Step::next;
            stand_down(state);
            return Step::done;
        }) == Step::done)
        return;
    if (guarded_step([&] { return unfocused(state, now); }) == Step::done) return;
    if (guarded_step([&] { return detached(state, now); }) == Step::done) return;

    std::optional<double> age = game_signals_age();
    if (!age) {
        if (!state.never_seen_since) state.never_seen_since = now;
        const double never_since = *state.never_seen_since;
        if (now - never_since < NEVER_SEEN_GRACE) {
            stand_down(state);
            return;
        }
        age = now - never_since;
    } else {
        state.never_seen_since.reset();
    }
    if (*age < after) {
        stand_down(state);
        clear_network_hold(state);  // reads flow again: the login attempts are forgiven
        return;
    }
    if (!window::game_process_alive()) {
        stand_down(state);
        clear_network_hold(state);  // a dead game is the watcher's window and process rule
        return;
    }
    if (read_silence_is_network(state, static_cast<long long>(*age))) {
        stand_down(state);
        return;
    }
    state.hits = state.hits.value_or(0) + 1;
    if (*state.hits < FREEZE_VERDICTS) return;
    stand_down(state);

    const std::optional<bool> hung = hung_or_unknown();
    if (hung == false && window::game_process_alive()) {
        const long long tries = state.login_tries.value_or(0);
        if (tries < IN_PLACE_ATTEMPTS) {
            try_login_in_place(state, tries, *age);
            return;
        }
    }
    try {
        double cool = 300.0;
        try {
            cool = config::get_float("freeze_kill_cooldown_sec", 300.0);
        } catch (const std::exception&) {
            cool = 300.0;
        }
        const double killed_at = last_kill_at();
        const double since_kill = now - killed_at;
        if (killed_at > 0.0 && cool > 0.0 && since_kill < cool) {
            // A recent relaunch is still booting and logging in and reports nothing yet.
            if (now - state.cool_log_t.value_or(0.0) > COOLDOWN_LINE_EVERY) {
                state.cool_log_t = now;
                log_line("reads silent " + whole(*age) + "s, but the game was already killed+relaunched " +
                         whole(since_kill) + "s ago \u2014 waiting out the " + whole(cool) +
                         "s cooldown instead of killing it again (a client that is still booting/logging in reports "
                         "nothing yet)");
            }
            return;
        }
    } catch (const std::exception&) {
        return;  // the cooldown could not be judged: no kill on a guess
    }
    const std::string note = hung_or_unknown() == true ? "window is HUNG (Not Responding)" : "hung-state unknown";
    // Logged and said by the relaunch itself as it begins: a relaunch that is refused promises nothing.
    brackets::FrozenRelaunch frozen{{.logged = "GAME FROZEN \u2014 no position, no kill and no HP reading for " +
                                               whole(*age) + "s, process alive, " + note + ". Killing and relaunching it.",
                                     .console = "[process] GAME FROZEN (" + whole(*age) + "s silent, " + note +
                                                ") \u2014 restarting."}};
    (void)shared_state::restart_and_login();
}

}  // namespace corvel::process
