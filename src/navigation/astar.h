#pragma once
// The route planner of the walker: A* over 4-connected tiles whose state remembers the direction of
// the step that entered a tile, so that among routes of equal length the one with fewer turns wins
// (every turn is one more key change for a walker that holds direction keys).
//
//   auto corners = find_path(here.x, here.y, goal.x, goal.y);          // turn points, goal last
//   auto around  = find_path(x, y, gx, gy, &just_refused);             // with temporary obstacles
//   if (corners.empty()) no_plan();                                    // start == goal, wall goal, or no step
//
// Kept off: walls, tiles refused a short while ago (not the goal), temporary obstacles, and the
// route-avoid tiles of the wall recorder (gate tiles unless start or goal or on the goal's own gate,
// other avoid tiles unless within 2 tiles of either end). Tiles in an armed hazard rectangle cost 40
// extra steps unless the character already stands in that rectangle. After 200000 expanded states
// the long-route planner is asked, with the temporary obstacles and the refused tiles closed to it
// too; without its route the plan ends at the settled tile closest to the goal.
//
// A goal that a straight line or one turn reaches over ground only walls mark is answered from the
// rows between the ends (astar_direct.h): the route and the count of settled states the search would
// give, without settling them. In the search, a state that an earlier state of its tile outdid is
// counted but not expanded.
//
// A plan's memory follows what it reaches, not the search box: per-tile cells in pages made on first
// touch, one 64-bit word per search state. Plans that follow each other, on any thread, reuse one
// kept workspace, so a plan allocates nothing per expansion; after a plan that needed much less than
// is kept, the rest is given back.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

using TileSet = std::unordered_set<TilePos, TilePosHash>;

inline constexpr int ASTAR_MAX_NODES = 200000;
inline constexpr int HAZARD_STEP_COST = 40;

// `_hazard_cost_fn`: the charged rectangles for a plan on `map_name` from `start` (rectangles the start
// lies in are left out); none when nothing would be charged or the patrol cannot be asked.
struct HazardCost {
    std::vector<TileRect> rects;
    int operator()(int x, int y) const {
        for (const TileRect& r : rects)
            if (r.contains(x, y)) return HAZARD_STEP_COST;
        return 0;
    }
};
std::optional<HazardCost> hazard_cost_fn(const std::string& map_name, std::optional<TilePos> start = std::nullopt);

// `_find_path`. `temp_obstacles` (may be null) count as blocked for this plan only.
std::vector<TilePos> find_path(int start_x, int start_y, int target_x, int target_y,
                               const TileSet* temp_obstacles = nullptr, bool avoid_exits = true);

// What the calling thread's last plan did (benchmarks, tests).
struct PlanStats {
    long long nodes_expanded = 0;
    bool budget_exhausted = false;
    bool long_route_used = false;
    bool reached_goal = false;
    bool direct = false;  // answered from the ground between the ends, without a search
    std::size_t workspace_bytes = 0;
};
PlanStats last_plan_stats();

// Bytes the planner keeps between plans (its idle workspace; the wall raster is not counted).
std::size_t planner_kept_bytes();

// The one search, with its budget as a parameter (find_path uses ASTAR_MAX_NODES). Without
// `allow_direct` every plan is searched state by state, even where the answer for a straight or
// one-turn goal can be read off the ground between the ends (tests hold the two to each other).
std::vector<TilePos> find_path_with_budget(int start_x, int start_y, int target_x, int target_y,
                                           const TileSet* temp_obstacles, bool avoid_exits, long long max_nodes,
                                           bool allow_direct = true);

}  // namespace corvel::navigation
