#pragma once
// The long-route planner: breadth-first search over the loaded walls, for goals whose only path runs
// far around an obstacle (the A* planner hands over to it when its own budget runs out).
//
//   auto corners = plan_long_route(gx, gy, here.x, here.y);   // corners in walking order, goal last
//   if (corners.empty()) ...   // no opinion: no walls, goal outside the walls' box, no route, limit hit
//
// The wall test blocks, and the `closed` tiles (those a walk found blocked; the goal stays open); no
// step costs, no turn tie-break, no avoid tiles. The search stays inside the walls' bounding box (not
// clamped) and expands at most max_nodes tiles.
#include <optional>
#include <vector>

#include "navigation/astar.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr long long LONG_ROUTE_MAX_NODES = 400000;

// A start coordinate that is not given is taken from the current position.
std::vector<TilePos> plan_long_route(int tx, int ty, std::optional<int> sx = std::nullopt,
                                     std::optional<int> sy = std::nullopt, long long max_nodes = LONG_ROUTE_MAX_NODES,
                                     const TileSet* closed = nullptr);

}  // namespace corvel::navigation
