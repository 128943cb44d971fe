#pragma once
// The planner's answer for a goal that a straight line, or one turn, reaches over the rectangle
// between the two ends, worked out from the rectangle's rows instead of state by state.
//
//   if (auto d = direct_route(grid, sx, sy, tx, ty); d && d->expanded <= budget) return d->corners;
//
// On such ground the search settles, before the goal, the start, the straight runs from the start
// toward the goal and every one-turn state that heads toward it: up to twice the tiles of the
// rectangle, one by one. Which states those are, how many, and which of the two one-turn routes the
// search ends with follow from the rectangle alone, since every cheaper-or-equal state lies inside
// it. Counting them is a pass over the rectangle's rows, 64 tiles a step.
//
// The caller makes sure the rectangle holds none of the plan's own blocked, refused, avoided or
// charged tiles (only walls, which the grid answers) and lies inside the search box.
#include <optional>
#include <vector>

#include "navigation/plan_grid.h"
#include "navigation/wall_types.h"

namespace corvel::navigation::astar_detail {

struct DirectRoute {
    std::vector<TilePos> corners;  // the turn points, goal last
    long long expanded = 0;        // the states the search settles up to and with the goal
};

// Nothing when the start is the goal, or when no straight or one-turn route of Manhattan length is clear.
std::optional<DirectRoute> direct_route(const PlanGrid& grid, int sx, int sy, int tx, int ty);

}  // namespace corvel::navigation::astar_detail
