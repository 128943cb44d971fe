#pragma once
// What the patrol asks of session life, process supervision, the statistics and run control. The
// mount state, the death recovery's event and the mount control it reaches below itself
// (actions/session_state.h, actions/fusion.h). Most of process supervision is not built yet:
// patrol/neighbours.cpp gives the smallest honest answers, and each subsystem's issue replaces its
// share with the real call. Process supervision, the statistics and run control sit above the patrol,
// so what they already answer reaches it through the hooks below, which they install when they load.
//
// Each entry point answers through its hook (fallback: the body described beside it), so a test
// scripts one neighbour for every caller at once:
//
//   auto chest = patrol::neighbours::note_chest_hook().install([&] { ++chests; });
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.h"
#include "base/sync.h"
#include "patrol/silence_watch.h"

namespace corvel::patrol::neighbours {

// ---- session life ----
// Ends the run when the public-area time budget is used up. Fallback: no budget, returns.
Hook<void()>& maybe_finish_public_farm_hook();
inline void maybe_finish_public_farm() { maybe_finish_public_farm_hook()(); }

// ---- script chores ----
// The experience card's resume. Fallback: no card, returns.
Hook<void()>& xp_card_auto_resume_hook();
inline void xp_card_auto_resume() { xp_card_auto_resume_hook()(); }

// ---- process supervision ----
// The relaunch, the kill cooldown, the outage test and the recovery question are
// shared_state/game_recovery.h's.
// Forgets the outage bookkeeping in the state. Fallback: nothing is kept, nothing to forget.
Hook<void(SilenceWatchState& state, bool reset_login_tries)>& clear_network_hold_hook();
inline void clear_network_hold(SilenceWatchState& state, bool reset_login_tries = true) {
    clear_network_hold_hook()(state, reset_login_tries);
}

// ---- statistics ----
// Records why the run ended (the first reason wins): the patrol's stop, a full bag, a budget's
// finish. Fallback: nothing is counted.
Hook<void(std::string_view reason)>& set_result_hook();
inline void set_result(std::string_view reason) { set_result_hook()(reason); }
// Opens (true) or closes (false) the restock-trip bracket (the trip opens it, the patrol's return
// and the trip's end close it). Fallback: nothing is counted.
Hook<void(bool active)>& note_restock_trip_hook();
inline void note_restock_trip(bool active) { note_restock_trip_hook()(active); }
// The run's confirmed kills; none while no run is counted. Fallback: none.
Hook<std::optional<long long>()>& stats_kills_hook();
inline std::optional<long long> stats_kills() { return stats_kills_hook()(); }
// Counts one opened chest. Fallback: nothing is counted.
Hook<void()>& note_chest_hook();
inline void note_chest() { note_chest_hook()(); }

// ---- run control ----

}  // namespace corvel::patrol::neighbours
