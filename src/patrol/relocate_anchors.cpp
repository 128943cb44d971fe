// The anchors every relocation route starts with (due spawn points, then the elite lead points), and
// spawn-ground homing: waiting at the middle of the declared spawn ground when it can all be seen
// from there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "patrol/elite_lead.h"
#include "patrol/relocate_hooks.h"
#include "patrol/relocate_route_frame.h"
#include "patrol/spawn_ground.h"

namespace corvel::patrol {

CORVEL_HOOK(due_points_hook, std::vector<DueSpawn>(std::string_view, double),
            [](std::string_view, double) { return std::vector<DueSpawn>{}; })
CORVEL_HOOK(note_due_route_hook, void(), [] {})
CORVEL_HOOK(relocate_elite_lead_hook, std::vector<TilePos>(std::string_view),
            [](std::string_view region) { return elite_lead_points(region); })

namespace relocate {

namespace {

constexpr double DUE_HORIZON = 60.0;
constexpr int BOX_SLACK = 2;       // due points and the spawn-ground middle may lie this far outside the box
constexpr double HOME_SIGHT = 0.9;  // share of the vision radius the whole spawn ground must lie within
constexpr int HOME_RING = 6;

// "%.0f": Python's format of a number with no decimals (half to even, as printf rounds).
std::string no_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// A whole number as an integer, anything else as Python writes a float.
std::string number_text(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return text::repr_float(v);
}

void add_due_points(const Frame& f, std::string_view region, const Box& box, Tiles& prefix) {
    try {
        if (!config::get_bool("respawn_prediction", false)) return;
        for (const DueSpawn& d : due_points_hook()(region, DUE_HORIZON)) {
            const auto q = f.nudge({static_cast<int>(d.x), static_cast<int>(d.y)});
            if (q && box.holds(*q, BOX_SLACK) && chebyshev(*q, f.cur()) > 1) prefix.push_back(*q);
        }
        if (prefix.empty()) return;
        quietly("patrol", "count a due-point route", [] { note_due_route_hook()(); });
        quietly("patrol", "due spawn points line", [&] {
            // The soonest figure is the first due point before filtering, asked afresh.
            const auto again = due_points_hook()(region, DUE_HORIZON);
            if (again.empty()) return;
            logger::log("patrol", "drought \u2014 " + std::to_string(prefix.size()) +
                                      " spawn point(s) DUE to respawn (soonest " + no_decimals(again.front().eta) +
                                      "s); routing there first");
        });
    } catch (const std::exception&) {
        quiet_error_here("patrol", "due spawn points");
        prefix.clear();  // a half-read clock leads nowhere: the route goes on without due points
    }
}

void add_elite_lead(std::string_view region, Tiles& prefix) {
    quietly("patrol", "elite lead points", [&] {
        // Asked every drought, so the rotation over the elite rectangles moves on each time.
        const Tiles lead = relocate_elite_lead_hook()(region);
        Tiles out = prefix;
        for (const TilePos& p : lead) {
            if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
        }
        prefix = std::move(out);
    });
}

}  // namespace

Tiles route_prefix(const Frame& f, std::string_view region, const Box& box) {
    Tiles prefix;
    add_due_points(f, region, box, prefix);
    add_elite_lead(region, prefix);
    return prefix;
}

std::optional<Tiles> spawn_home_route(const Frame& f, std::string_view region, const Box& box, const Tiles& prefix) {
    std::optional<TilePos> home;
    std::optional<double> reach;
    double vision = MOB_VISION_TILES;
    Tiles route;
    try {
        if (!config::get_bool("spawn_centre_homing", true)) return std::nullopt;
        home = spawn_centre(region);
        if (home) reach = spawn_reach(region, home);
        vision = config::get_float("mob_vision_tiles", MOB_VISION_TILES);
        if (!home || !reach || *reach > HOME_SIGHT * vision || !box.holds(*home, BOX_SLACK)) return std::nullopt;
        Tiles anchors = prefix;
        bool placed = false;
        for (const TilePos off : {TilePos{0, 0}, TilePos{0, -HOME_RING}, TilePos{HOME_RING, 0}, TilePos{0, HOME_RING},
                                  TilePos{-HOME_RING, 0}}) {
            if (auto q = f.nudge({home->x + off.x, home->y + off.y})) {
                anchors.push_back(*q);
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
        route = f.finish(anchors);
        if (route.empty()) return std::nullopt;
    } catch (const std::exception&) {
        quiet_error_here("patrol", "spawn-ground homing");
        return std::nullopt;  // the hot circuit or a sweep still finds a way
    }
    quietly("patrol", "spawn-ground homing line", [&] {
        logger::log_every("patrol",
                          "nothing in sight \u2014 waiting where the walk is shortest, the middle of " +
                              std::string(region) + "'s spawn ground at (" + std::to_string(home->x) + "," +
                              std::to_string(home->y) + ") (was " + std::to_string(chebyshev(f.cur(), *home)) +
                              " tiles away; the whole ground is within " + number_text(*reach) + " tiles, inside the " +
                              no_decimals(vision) + "-tile vision)",
                          "patrol.spawnhome", 120.0);
    });
    return route;
}

}  // namespace relocate
}  // namespace corvel::patrol
