// A refused step: the leg's second confirmed stop. The game would not let the character onto the next
// tile; the leg finds out whether a creature stands there, records the tile (for this walk, and when
// nobody stood there also across legs), feeds the collision-map and proven-tile counters, and walks a
// re-planned route as nested legs with one reroute fewer. Every path through here ends the leg.
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/text.h"
#include "logger/logger.h"
#include "navigation/collmap.h"
#include "navigation/creature_pin.h"
#include "navigation/hooks.h"
#include "navigation/walk_check.h"
#include "navigation/walk_leg.h"
#include "navigation/walk_leg_internal.h"
#include "navigation/walk_state.h"
#include "navigation/wall_queries.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::navigation::detail {

namespace {

std::string current_map_name() {
    std::lock_guard g(shared_state::info_lock);
    return shared_state::position().map_name;
}

// The refused tile with its two neighbours across the direction of travel.
std::vector<TilePos> band_of(const std::string& key, TilePos b) {
    if (key == KEY_RIGHT || key == KEY_LEFT) return {{b.x, b.y - 1}, b, {b.x, b.y + 1}};
    return {{b.x - 1, b.y}, b, {b.x + 1, b.y}};
}

void count_collmap_stall() {
    quietly("nav", "count a refused step toward a fresh collision map", [&] {
        const std::string map = text::strip(current_map_name());
        if (map.empty()) return;
        if (note_collmap_stall(map))
            logger::log("collmap", fmt::format("{} refused steps on '{}' since the last dump \u2014 the object layer "
                                               "has moved or was never fully seen. Asking the client for a fresh "
                                               "wall map.",
                                               COLLMAP_RESTALL, map));
    });
}

void doubt_proven_tile(TilePos b) {
    if (!is_proven_walkable(b.x, b.y)) return;
    const int n = ++walk_state().proven_refusals[b];
    if (n < PROVEN_REFUSALS_BEFORE_DOUBT) return;
    discard_proven_walkable(b.x, b.y);
    logger::log("nav", fmt::format("({},{}) is on the proven-walkable list but has refused {} steps this session "
                                   "\u2014 the ground has changed since it was walked. Forgetting that record so it "
                                   "can be learned as a wall.",
                                   b.x, b.y, n));
}

// Walks the re-planned route; stops at the first nested leg that ends the walk or misses its waypoint.
void walk_nested(Leg& leg, const std::vector<TilePos>& route) {
    double remaining = leg.deadline - clock::monotonic();
    TilePos from{leg.cx, leg.cy};  // where the plan laid the leg from
    for (const TilePos& w : route) {
        walk_straight(w.x, w.y, leg.speed, remaining, leg.reroute_budget - 1, leg.temp_obstacles, from);
        from = w;
        if (movement_stopped_hook()()) return;
        if (walk_check_hit() && walk_check_owned_here()) return;
        if (current_map_name() != leg.map_before) return;
        const TilePos now = shared_state::current_position();
        if (std::abs(now.x - w.x) > ARRIVE_TOL || std::abs(now.y - w.y) > ARRIVE_TOL) {
            console::print(fmt::format("[nav] recursive reroute failed to reach {},{} (at {},{})", w.x, w.y, now.x,
                                       now.y));
            return;
        }
        remaining = leg.deadline - clock::monotonic();
    }
}

void reroute(Leg& leg) {
    TileSet& temp = *leg.temp_obstacles;
    std::vector<TilePos> route = find_path(leg.cx, leg.cy, leg.x, leg.y, &temp);
    if (route.empty()) {
        const int forgot = forget_recent_obstacles_near(leg.cx, leg.cy);
        temp.clear();
        if (forgot > 0) {
            logger::log("nav", fmt::format("no way out of ({},{}) \u2014 but {} of the tiles blocking the route are "
                                           "ones this walk decided were blocked, not real walls. Forgetting them and "
                                           "re-planning.",
                                           leg.cx, leg.cy, forgot));
            route = find_path(leg.cx, leg.cy, leg.x, leg.y, &temp);
        }
    }
    if (route.empty()) {
        console::print("[nav] no re-route found, giving up");
        return;
    }
    walk_nested(leg, route);
}

}  // namespace

Next on_refused_step(Leg& leg) {
    const std::string key = leg.keys.main().value_or("");
    const TilePos step = key_step(key);
    const TilePos b{leg.cx + step.x, leg.cy + step.y};
    const std::string tile = fmt::format("{},{}", b.x, b.y);

    const std::string creature = who_is_standing_at(b.x, b.y);
    if (!creature.empty()) {
        logger::log_every("nav",
                          fmt::format("({}) is not a wall \u2014 {} is standing on it; routing around without "
                                      "learning it",
                                      tile, creature),
                          "nav.creature." + tile, 20.0);
        note_mob_block(leg.cx, leg.cy);
    } else {
        quietly("nav", "record a refused tile", [&] { record_blocked_hook()(b.x, b.y); });
    }
    const std::vector<TilePos> band = band_of(key, b);
    count_collmap_stall();
    doubt_proven_tile(b);
    std::vector<TilePos> cross;
    for (const TilePos& t : band)
        if (!is_proven_walkable(t.x, t.y)) cross.push_back(t);
    for (const TilePos& t : cross) leg.temp_obstacles->insert(t);
    leg.temp_obstacles->insert(b);
    if (creature.empty()) {
        note_recent_blocked(cross);
    } else {
        logger::log_every("nav",
                          fmt::format("not remembering ({}) across legs \u2014 it was a creature, and it will have "
                                      "moved",
                                      tile),
                          "nav.nolearn." + tile, 30.0);
    }
    leg.keys.release();
    if (leg.reroute_budget <= 0) {
        console::print(
            fmt::format("[nav] reroute budget exhausted at ({},{}), skipping waypoint", leg.cx, leg.cy));
        return Next::end;
    }
    const std::string blocker = who_is_standing_at(b.x, b.y);
    if (blocker.find("monster") != std::string::npos) {
        logger::log_every("nav",
                          fmt::format("({}) is blocked by {} \u2014 abandoning this walk so the hunt can kill it "
                                      "instead of squeezing past it",
                                      tile, blocker),
                          "nav.blockmob." + tile, 15.0);
        return Next::end;
    }
    console::print(fmt::format("[nav] re-routing to ({},{}) avoiding {}", leg.x, leg.y, tile));
    reroute(leg);
    return Next::end;
}

}  // namespace corvel::navigation::detail
