#include "navigation/route_merge.h"

#include <cstdlib>
#include <exception>

#include "base/quiet.h"
#include "navigation/hooks.h"
#include "navigation/position.h"
#include "navigation/wall_queries.h"

namespace corvel::navigation {

namespace {

// The tiles the straight-leg walker enters from a to b (a not included, b last), major axis first and x
// on a tie, each handed to `bad` until one is: true when none was.
template <class Bad>
bool walker_tiles_pass(TilePos a, TilePos b, Bad&& bad) {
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
        if (bad(TilePos{static_cast<int>(x), static_cast<int>(y)})) return false;
    }
    return true;
}

}  // namespace

bool route_clear(TilePos a, TilePos b, const TileSet& avoid) { return route_clear(a, b, avoid, std::nullopt); }

bool route_clear(TilePos a, TilePos b, const TileSet& avoid, const std::optional<HazardCost>& zones) {
    return walker_tiles_pass(a, b, [&](TilePos t) {
        if (is_wall(t.x, t.y)) return true;
        if (!avoid.empty() && avoid.count(t)) return true;
        return zones && (*zones)(t.x, t.y) > 0;
    });
}

bool enters_zone(TilePos a, TilePos b, const HazardCost& zones) {
    return !walker_tiles_pass(a, b, [&](TilePos t) { return zones(t.x, t.y) > 0; });
}

std::optional<HazardCost> zones_kept_out(TilePos a, TilePos b, const std::optional<HazardCost>& zones) {
    if (!zones) return std::nullopt;
    HazardCost kept;
    for (const TileRect& r : zones->rects)
        if (!enters_zone(a, b, HazardCost{{r}})) kept.rects.push_back(r);
    if (kept.rects.empty()) return std::nullopt;
    return kept;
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
