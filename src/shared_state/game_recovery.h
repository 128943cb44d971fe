#pragma once
// The game's relaunch as every module below process supervision reaches it: whether a recovery (a
// relaunch and its login, and the grace time after it) owns the game, whether relaunch is on, the
// relaunch itself, the kill cooldown and the network-outage test of the read-silence detectors.
// Process supervision sets each answer once when it loads; the definitions live in shared_state.cpp.
// Until then nothing recovers, holds or relaunches: each fallback answers false.
//
//   if (shared_state::game_recovering()) return false;   // no key goes into the login walk
//   if (shared_state::restart_enabled() && !shared_state::kill_cooldown_active())
//       relaunched = shared_state::restart_and_login(true);
//
// A test scripts the relaunch here for every caller at once:
//
//   auto back = shared_state::restart_and_login_hook().install([](bool) { return true; });
#include "base/hook.h"
#include "shared_state/silence_watch.h"

namespace corvel::shared_state {

// A recovery owns the game (restock trips, shops, walks, the patrol and the health thread stand
// down). Fallback: no recovery.
Hook<bool()>& game_recovering_hook();
// The hook's answer; one that fails reads as no recovery (the next step asks again).
bool game_recovering();

// Game relaunch is on for the run.
Hook<bool()>& restart_enabled_hook();
inline bool restart_enabled() { return restart_enabled_hook()(); }
// Kills, relaunches and logs the game back in, one recovery at a time; force: even while the game
// still reports fresh signals. True when the game is back.
Hook<bool(bool force)>& restart_and_login_hook();
inline bool restart_and_login(bool force = false) { return restart_and_login_hook()(force); }
// The relaunch recovery without force (the watcher's and the freeze checks'); its result.
Hook<bool()>& restart_now_hook();
inline bool restart_now() { return restart_now_hook()(); }
// The game was killed too recently to kill it again.
Hook<bool()>& kill_cooldown_active_hook();
inline bool kill_cooldown_active() { return kill_cooldown_active_hook()(); }
// The reads are silent but the game window answers (a network outage): the caller holds instead of
// restarting. The outage's bookkeeping stays in the caller's state; tag_age: seconds since the
// caller's own sign of life (0: none of its own).
Hook<bool(SilenceWatchState& state, double tag_age)>& read_silence_is_network_hook();
inline bool read_silence_is_network(SilenceWatchState& state, double tag_age = 0) {
    return read_silence_is_network_hook()(state, tag_age);
}

// When the run last stood up after standing down for the game (its agent's outage, its close): the
// farm's own measures of progress (a mob drought) count from there, never across the time nothing
// could farm. 0.0: not in this process. Process supervision notes it.
double stood_up_at();
void note_stood_up();

}  // namespace corvel::shared_state
