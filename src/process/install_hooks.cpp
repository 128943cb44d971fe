#include "agentlink/agentlink.h"
#include "base/quiet.h"
#include "configcheck/configcheck.h"
#include "health/hooks.h"
#include "navigation/hooks.h"
#include "patrol/neighbours.h"
#include "process/process.h"
#include "shared_state/game_recovery.h"
#include "speak/reader_answers.h"
#include "window/window.h"

namespace corvel::process {

void set_relaunch_answers() {
    // Whether the game runs, and the relaunch: one answer for every caller below (navigation's blind
    // recovery and freeze watch, the health thread's game-alive watchdog, the patrol's no-progress
    // watchdog, session life's zero-damage relaunch, run control, and this module's own watcher).
    window::game_process_alive_hook().set([] { return game_window_or_process_alive(); });
    shared_state::restart_enabled_hook().set([] { return relaunch_switch_on(); });
    shared_state::restart_and_login_hook().set([](bool force) { return restart_and_login_now(force); });
    shared_state::restart_now_hook().set([] { return shared_state::restart_and_login(false); });
    shared_state::kill_cooldown_active_hook().set([] { return kill_cooldown_active(); });
    // The three read-silence detectors share one outage clock here.
    shared_state::read_silence_is_network_hook().set([](SilenceWatchState& s, double tag_age) {
        return read_silence_is_network(s, static_cast<long long>(tag_age));
    });
    // Restock trips, shops, walks, the patrol and the health thread stand down for a recovery.
    shared_state::game_recovering_hook().set([] { return is_recovering(); });
}

void install_hooks() {
    set_relaunch_answers();
    navigation::game_signals_age_hook().set([] { return game_signals_age(); });
    patrol::neighbours::clear_network_hold_hook().set(
        [](SilenceWatchState& s, bool reset_login_tries) { clear_network_hold(s, reset_login_tries); });
    health::manual_login_needed_hook().set([] { return manual_login_needed(); });
    // A text the reader did not speak while a run is up starts the screen-reader ladder.
    // The agent lives inside the client: its line going is often the first sign the client closed.
    agentlink::push_lost_hook().set([] { wake_watcher(); });
    // The settings check finds the game's program where a relaunch would.
    configcheck::game_program_found_hook().set([] {
        const std::optional<std::string> path = resolve_game_exe_path(std::nullopt);
        return path && !path->empty();
    });
    speak::reader_refused_hook().set(
        [] { quietly("process", "screen reader watch", [] { (void)on_reader_refused(); }); });
}

}  // namespace corvel::process
