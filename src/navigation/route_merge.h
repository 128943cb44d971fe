#pragma once
// Route merging: a planned list of turn points becomes as few straight legs as the walker can cover,
// each at most max_seg tiles (Chebyshev) long, each clear of walls, route-avoid tiles and the armed
// hazard zones the planner charges (those the start lies in aside) along the very tiles the
// straight-leg walker crosses (major axis first, x on a tie).
//
//   auto legs = merge_route(here, find_path(here.x, here.y, gx, gy));
#include <optional>
#include <vector>

#include "navigation/astar.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int MERGE_MAX_SEG = 30;

// `_route_clear`: whether the walker's tiles from a (not tested) to b (tested last) avoid every wall
// and avoid tile.
bool route_clear(TilePos a, TilePos b, const TileSet& avoid);
// The same, with the tiles of `zones` bad too.
bool route_clear(TilePos a, TilePos b, const TileSet& avoid, const std::optional<HazardCost>& zones);
// Whether the walker's tiles from a (not tested) to b enter a rectangle of `zones`.
bool enters_zone(TilePos a, TilePos b, const HazardCost& zones);
// The rectangles of `zones` that the walker's tiles from a to b keep out of: the zones a straight leg
// planned from a must not be walked into (a leg the plan laid across a zone still crosses that one).
// None when there is none.
std::optional<HazardCost> zones_kept_out(TilePos a, TilePos b, const std::optional<HazardCost>& zones);
// `_merge_route`: the kept waypoints, in order; the last input waypoint is always the last kept.
std::vector<TilePos> merge_route(TilePos start, const std::vector<TilePos>& waypoints, int max_seg = MERGE_MAX_SEG);
// The same merge as the positions of the kept waypoints in the input.
std::vector<std::size_t> merge_route_indices(TilePos start, const std::vector<TilePos>& waypoints,
                                             int max_seg = MERGE_MAX_SEG);

}  // namespace corvel::navigation
