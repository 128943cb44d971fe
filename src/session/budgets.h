#pragma once
// Session budgets: the owner's limits in config.ini that end an unattended session. The farm patrol
// asks before every leg; a used budget records why, says so and hands over to the ride home, which
// ends the run with a clean exit.
//
//   session::maybe_finish_public_farm();   // the patrol's turn; throws ScriptExit when a budget is used
#include <optional>
#include <string_view>

#include "base/hook.h"

namespace corvel::session {

inline constexpr double PUBLIC_READING_STALE = 1800.0;  // older readings cannot prove the time ran out
inline constexpr double FARM_HOURS_KILL_WINDOW = 180.0;
inline constexpr double FARM_HOURS_OVERRUN = 600.0;
inline constexpr double PUBLIC_STALE_LOG_GAP = 300.0;

// Tests the farm-hours budget, then the public-area budgets, in that order; when one is used it
// sets the finishing flag first, records the result, announces it and rides home (never returns).
void maybe_finish_public_farm();
// Whether a finish has begun in this run.
bool public_farm_finishing();
// Run start: a finish belongs to its run; a flag left from an earlier one would block every later run.
void reset_session_budgets();

// The public-area time as the character panel taught it: seconds left (counted down locally between
// readings), seconds consumed since the first reading of the process, and when the panel was last
// read (monotonic). Fallback: the character panel's reading (none before the first, so the public
// budgets stay inert until a panel walk has heard the row).
struct PublicTime {
    double left = 0.0;
    double consumed = 0.0;
    double read_at = 0.0;
};
Hook<std::optional<PublicTime>()>& public_time_hook();

// The run statistics, which sit above this module. Fallbacks: nothing farmed, no kill. The run's
// result is patrol::neighbours::set_result.
Hook<double()>& farming_seconds_hook();
Hook<double()>& last_kill_age_hook();

// The session-finish sequence the budgets hand over to. Fallback: the ride home of
// session/ride_home.h, which ends the run with ScriptExit code 0.
Hook<void()>& ride_home_and_stop_hook();

}  // namespace corvel::session
