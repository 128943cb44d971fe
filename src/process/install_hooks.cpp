#include "agentlink/agentlink.h"
#include "base/quiet.h"
#include "configcheck/configcheck.h"
#include "health/hooks.h"
#include "navigation/hooks.h"
#include "patrol/neighbours.h"
#include "process/process.h"
#include "shared_state/game_recovery.h"
#include "speak/reader_answers.h"

namespace corvel::process {

void install_hooks() {
    navigation::game_process_alive_hook().set([] { return game_process_alive(); });
    navigation::restart_and_login_hook().set([](bool force) { return restart_and_login(force); });
    navigation::game_signals_age_hook().set([] { return game_signals_age(); });
    // The health thread's game-alive watchdog relaunches through here.
    health::is_recovering_hook().set([] { return is_recovering(); });
    health::restart_enabled_hook().set([] { return restart_enabled(); });
    health::restart_and_login_hook().set([] { return restart_and_login(); });
    health::restart_now_hook().set([] { return restart_now(); });
    health::game_process_alive_hook().set([] { return game_process_alive(); });
    // The three read-silence detectors share one outage clock here.
    health::read_silence_is_network_hook().set([](SilenceWatchState& s) { return read_silence_is_network(s); });
    health::kill_cooldown_active_hook().set([] { return kill_cooldown_active(); });
    patrol::neighbours::read_silence_is_network_hook().set([](SilenceWatchState& s, double tag_age) {
        return read_silence_is_network(s, static_cast<long long>(tag_age));
    });
    patrol::neighbours::clear_network_hold_hook().set(
        [](SilenceWatchState& s, bool reset_login_tries) { clear_network_hold(s, reset_login_tries); });
    patrol::neighbours::kill_cooldown_active_hook().set([] { return kill_cooldown_active(); });
    patrol::neighbours::process_is_recovering_hook().set([] { return is_recovering(); });
    // Restock trips, shops and walks stand down for a recovery too.
    shared_state::game_recovering_hook().set([] { return is_recovering(); });
    patrol::neighbours::restart_enabled_hook().set([] { return restart_enabled(); });
    // The patrol's no-progress watchdog forces its relaunch through here.
    patrol::neighbours::restart_and_login_hook().set([](bool force) { return restart_and_login(force); });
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
