#pragma once
// Leaving the current map over one of its edges.
//
//   if (!walk_off_map("east")) fall_back();    // true once the map name changed or the position jumped
//
// Where a good place to cross is known (a gate the map data declares on that side, or a tile an
// earlier crossing left from), the character first walks there with goposition; then the direction
// key is held (re-pressed every 2.0 s) until the map changes, standing still at the edge counting as
// normal. After 2.5 s without movement it slides sideways along the edge looking for an open stretch.
// The key is released and the declared world rebuild ended on every way out, the run's abort included.
#include <string>

#include "base/hook.h"

namespace corvel::navigation {

inline constexpr double OFF_MAP_REPRESS_EVERY = 2.0;
inline constexpr double OFF_MAP_REPRESS_GAP = 0.05;
inline constexpr double OFF_MAP_TURN_PAUSE = 0.2;
inline constexpr int OFF_MAP_AT_GATE_TILES = 2;
inline constexpr int OFF_MAP_FELL_SHORT_TILES = 6;

// The approach walk's time budget for a crossing point `distance` tiles away (Chebyshev).
double off_map_approach_budget(int distance);

// `walk_off_map`. direction is one of left/west, right/east, up/north, down/south in any case (any
// other word holds the left key); it reaches the gate and learned-exit lookups unchanged. False: the
// world is not live, no map is known yet, the movement stop came up, or the hold timed out.
bool walk_off_map(const std::string& direction = "left", double timeout = 45.0);
// Tests: walk_off_map goes through this hook; its fallback is the real crossing.
Hook<bool(const std::string& direction, double timeout)>& walk_off_map_hook();

}  // namespace corvel::navigation
