#pragma once
// Walking to a tile of the current map: the road by which the patrol, the combat worker, the
// restock and shop flows, map travel and farm scripts move the character.
//
//   if (!goposition(40, 57)) give_up();             // plan, merged legs, up to three replans
//   goposition_map({{40, 57}, {52, 60}});             // one walk after another; failures do not stop it
//
// goposition presses no key itself. It waits (up to 180 s) while a menu or bag flow, a repair or a
// fight owns the character, refuses to plan without a known position or a live world, plans over
// the map's walls, walks each merged leg with walk_straight and reads where the character really
// stands after each. True means the character stands at the target: within 1 tile before planning,
// within ARRIVE_TOL after a planned route, within 1 tile after a direct walk. A target on a gate of the
// map is arrived at only on the gate itself, or when the map changes under the walk (the gate fired):
// once within ARRIVE_TOL of the gate, any of its tiles (its outer column too) is walked onto straight.
// Any other walk ends, false, when the map changes under it. The run's abort passes.
#include <optional>
#include <vector>

#include "base/hook.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr double FLOW_WAIT_MAX = 180.0;
inline constexpr double FLOW_WAIT_TICK = 0.2;
inline constexpr int MAX_REPLANS = 3;
inline constexpr int MAP_BOX_MAX = 1500;  // tiles beyond 0..1500 count as unwalkable
inline constexpr double DIRECT_WALK_MIN = 1.0;
inline constexpr double REFUSAL_LOG_GAP = 30.0;

bool goposition(int x, int y, std::optional<double> speed = std::nullopt, double timeout = 300.0);
// Tests: goposition goes through this hook; its fallback is the real walk.
Hook<bool(int x, int y, std::optional<double> speed, double timeout)>& goposition_hook();
void goposition_map(const std::vector<TilePos>& positions, std::optional<double> speed = std::nullopt);

}  // namespace corvel::navigation
