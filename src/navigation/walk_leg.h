#pragma once
// The walking leg: from where the character stands toward one waypoint of the current map in a
// straight line, holding direction keys (two for a diagonal) while it polls the position, until it
// arrives, its time runs out or a rule ends it.
//
//   walk_straight(40, 57);                           // one leg, 300 s at most
//   walk_straight(wx, wy, speed, remaining, budget - 1, &route_blocked);   // a nested leg
//
// It returns nothing: the caller reads what happened from the position, walk_check_hit() and the
// walk-stop flag. Every way out lets go of the direction keys the leg holds, an exception (the run's
// abort) included. Long waits (the watchdog pump, a walk pause) move the leg's deadline, within their
// budgets.
#include <optional>

#include "navigation/astar.h"

namespace corvel::navigation {

inline constexpr double POLL_INTERVAL = 0.15;
inline constexpr double NO_REPLY_TIMEOUT = 10.0;
inline constexpr double PAUSE_LOG_MIN = 1.0;
inline constexpr double MAX_FOCUS_PAUSE = 120.0;
inline constexpr double MAX_NAV_PAUSE = 300.0;
inline constexpr int DEFAULT_REROUTE_BUDGET = 6;

// `_walk_straight`. speed is handed on to nested legs unused; temp_obstacles (tiles re-planned
// routes keep off) belongs to the outermost caller and is shared by every nested leg; none: a set of
// this leg's own. planned_from: the tile a route laid this leg from (none: where the character
// stands). The armed zones that the leg's straight way from there does not enter are kept out of: a
// step, a diagonal or a wall turn that would leave the way on crossing one is not taken, and a leg
// whose way on from where it stands crosses one ends there, for its caller to plan again.
void walk_straight(int x, int y, std::optional<double> speed = std::nullopt, double timeout = 300.0,
                   int reroute_budget = DEFAULT_REROUTE_BUDGET, TileSet* temp_obstacles = nullptr,
                   std::optional<TilePos> planned_from = std::nullopt);

}  // namespace corvel::navigation
