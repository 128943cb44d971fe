#include "navigation/route_merge.h"

#include <cstdlib>
#include <exception>

#include "base/quiet.h"
#include "navigation/hooks.h"
#include "navigation/position.h"
#include "navigation/wall_queries.h"

namespace corvel::navigation {

bool route_clear(TilePos a, TilePos b, const TileSet& avoid) { return route_clear(a, b, avoid, std::nullopt); }

bool route_clear(TilePos a, TilePos b, const TileSet& avoid, const std::optional<HazardCost>& zones) {
    if (a == b) return true;
    long long x = a.x, y = a.y;
    const long long steps = std::llabs(static_cast<long long>(b.x) - a.x) + std::llabs(static_cast<long long>(b.y) - a.y);
    for (long long i = 0; i < steps; ++i) {
        const long long dx = b.x - x, dy = b.y - y;
        if (std::llabs(dx) >= std::llabs(dy)) {
            x += dx > 0 ? 1 : -1;
        } else {
            y += dy > 0 ? 1 : -1;
        }
        const TilePos t{static_cast<int>(x), static_cast<int>(y)};
        if (is_wall(t.x, t.y)) return false;
        if (!avoid.empty() && avoid.count(t)) return false;
        if (zones && (*zones)(t.x, t.y) > 0) return false;
    }
    return true;
}

std::vector<TilePos> merge_route(TilePos start, const std::vector<TilePos>& waypoints, int max_seg) {
    std::vector<TilePos> out;
    for (std::size_t i : merge_route_indices(start, waypoints, max_seg)) out.push_back(waypoints[i]);
    return out;
}

std::vector<std::size_t> merge_route_indices(TilePos start, const std::vector<TilePos>& waypoints, int max_seg) {
    TileSet avoid;
    try {
        for (const TilePos& t : route_avoid_tiles_hook()()) avoid.insert(t);
    } catch (const std::exception&) {
        corvel::quiet_error_here("navigation", "read the route-avoid tiles for a route merge");
        avoid.clear();
    }
    // The armed zones the planner charged for a walk from here: a merged leg that cut through one
    // would undo the detour the plan took around it.
    const std::optional<HazardCost> zones = hazard_cost_fn(current_map(), start);
    std::vector<std::size_t> out;
    TilePos cur = start;
    const std::size_t n = waypoints.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t j = i;
        while (j + 1 < n) {
            const TilePos& cand = waypoints[j + 1];
            const long long cheb = std::max(std::llabs(static_cast<long long>(cand.x) - cur.x),
                                            std::llabs(static_cast<long long>(cand.y) - cur.y));
            if (cheb > max_seg) break;
            if (!route_clear(cur, cand, avoid, zones)) break;
            ++j;
        }
        out.push_back(j);
        cur = waypoints[j];
        i = j + 1;
    }
    return out;
}

}  // namespace corvel::navigation
