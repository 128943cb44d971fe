#pragma once
// The end of a session whose budget is used: combat off, the fight let settle, the fusion beast
// mounted, the ride to the restock city, the run statistics told when the ride failed, the
// experience card paused, a last word, and the run's exit with code 0. A clean exit lets the farm
// script's own clean-up run and closes the session log the ordinary way, which a supervisor
// outside the system reads as a finish.
//
//   session::ride_home_and_stop();   // never returns: ScriptExit{"", 0}
//
// Every step that reaches into another part of the system is guarded against ordinary errors only;
// an exit or an interrupt raised inside a step ends the run there. Log tag "public".
#include <string_view>

#include "base/hook.h"

namespace corvel::session {

inline constexpr double FINISH_SETTLE_SECS = 25.0;   // setting finish_combat_settle_secs
inline constexpr double FINISH_NEAR_TILES = 8.0;     // a monster this close still fights
inline constexpr double FINISH_KILL_RECENT = 6.0;    // a kill this fresh may have company
inline constexpr double FINISH_SETTLE_STEP = 1.0;

// Runs the whole sequence on the farm script's thread and ends the run. Errors escape only from the
// settle wait's own setting, clock and sleep, and from the lines spoken outside the guarded ride.
[[noreturn]] void ride_home_and_stop();

// ---- what the ride asks of the modules above ----
// A fact for the run's final statistics line. Fallback: no statistics, nothing kept.
Hook<void(std::string_view note)>& add_result_note_hook();

}  // namespace corvel::session
