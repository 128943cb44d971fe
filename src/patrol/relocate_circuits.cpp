// The last three sources of a relocation route: a circuit over the hottest kill buckets, a discovery
// circuit over the declared spawn zones, and the serpentine sweep of the box.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "base/clock.h"
#include "base/quiet.h"
#include "config/config.h"
#include "logger/logger.h"
#include "patrol/heat_map.h"
#include "patrol/hot_circuit.h"
#include "patrol/relocate_hooks.h"
#include "patrol/relocate_route_frame.h"
#include "patrol/spawn_zones.h"
#include "patrol/sweep.h"

namespace corvel::patrol {

CORVEL_HOOK(relocate_heat_hook, HotspotMap(std::string_view), [](std::string_view region) { return hotspots_for(region); })

namespace relocate {

namespace {

constexpr long long HOT_MIN_KILLS = 30;  // fewer kills than this say too little about where they happen
constexpr long long DROUGHT_PERIOD = 4;  // every 4th drought sweeps for discovery instead of circling heat
constexpr int BOX_MARGIN = 2;
constexpr long long HOT_NEAR = 25;       // a hot anchor this near is where we already are
constexpr std::size_t HOT_STAMPED = 2;
constexpr double LARGE_ZONE = 3600.0;    // a zone bigger than this gets four points, not its middle
constexpr long long DEGENERATE = 3;
constexpr double ZONE_NEAR = 3.0;        // a sweep waypoint this near a zone is on spawn ground
constexpr std::size_t SPAWN_GROUND_MIN = 3;

bool elite_kind(const SpawnZone& z) { return z.type == "elite" || z.type == "big_elite" || z.type == "super"; }

std::vector<const SpawnZone*> non_boss_zones(std::string_view region) {
    std::vector<const SpawnZone*> out;
    for (const SpawnZone& z : spawn_zones(region)) {
        if (z.type != "boss") out.push_back(&z);
    }
    return out;
}

void log_line(std::string_view step, const std::string& line) {
    quietly("patrol", step, [&] { logger::log("patrol", line); });
}

// Python's int() of a coordinate: toward zero.
int trunc_coord(double v) { return static_cast<int>(std::trunc(v)); }

void add_unique(Tiles& anchors, const TilePos& p) {
    if (std::find(anchors.begin(), anchors.end(), p) == anchors.end()) anchors.push_back(p);
}

// The clipped zone's middle, or four points on its quarters when it is large.
void add_zone_points(const Frame& f, const SpawnZone& z, const Box& box, Tiles& anchors) {
    const double zx0 = std::max(z.x1, static_cast<double>(box.x0));
    const double zx1 = std::min(z.x2, static_cast<double>(box.x1));
    const double zy0 = std::max(z.y1, static_cast<double>(box.y0));
    const double zy1 = std::min(z.y2, static_cast<double>(box.y1));
    if (zx0 > zx1 || zy0 > zy1) return;
    const double w = zx1 - zx0;
    const double h = zy1 - zy0;
    Tiles points;
    if (w * h > LARGE_ZONE) {
        for (double fx : {0.25, 0.75}) {
            for (double fy : {0.25, 0.75}) points.push_back({trunc_coord(zx0 + fx * w), trunc_coord(zy0 + fy * h)});
        }
    } else {
        points.push_back({static_cast<int>(std::floor((zx0 + zx1) / 2)), static_cast<int>(std::floor((zy0 + zy1) / 2))});
    }
    for (const TilePos& p : points) {
        if (auto q = f.nudge(p)) anchors.push_back(*q);  // repeats stay: each zone is its own stop
    }
}

// The four quarter points of the whole box, for a map whose zones give almost nothing to walk to.
void add_box_quarters(const Frame& f, const Box& box, Tiles& anchors) {
    const double w = static_cast<double>(box.x1) - box.x0;
    const double h = static_cast<double>(box.y1) - box.y0;
    for (double fx : {0.25, 0.75}) {
        for (double fy : {0.25, 0.75}) {
            if (auto q = f.nudge({trunc_coord(box.x0 + fx * w), trunc_coord(box.y0 + fy * h)})) add_unique(anchors, *q);
        }
    }
}

bool near_zone(const TilePos& p, const SpawnZone& z) {
    return z.x1 - ZONE_NEAR <= p.x && p.x <= z.x2 + ZONE_NEAR && z.y1 - ZONE_NEAR <= p.y && p.y <= z.y2 + ZONE_NEAR;
}

}  // namespace

std::optional<Tiles> hot_circuit_route(const Frame& f, std::string_view region, const Box& box, const Tiles& prefix,
                                       long long drought) {
    const HotspotMap hot = relocate_heat_hook()(region);
    if (hot.empty() || hot.total() < HOT_MIN_KILLS || drought % DROUGHT_PERIOD == 0) return std::nullopt;
    const long long k = std::max<long long>(2, config::get_int("hot_circuit_k", 4));
    const double cooldown = config::get_float("hot_bucket_cooldown", 75.0);
    const double now = clock::monotonic();

    HotspotMap in_box;
    for (const auto& [b, n] : hot) {
        if (box.holds(bucket_centre(b), BOX_MARGIN)) in_box.set(b, n);
    }
    Tiles anchors_hot;
    for (const TilePos& c : hotspot_circuit(in_box.empty() ? hot : in_box, f.cur(), static_cast<int>(std::min<long long>(k, INT_MAX)))) {
        const auto q = f.nudge(c);
        if (q && chebyshev(*q, f.cur()) > HOT_NEAR && box.holds(*q, BOX_MARGIN)) anchors_hot.push_back(*q);
    }
    Tiles fresh;
    for (const TilePos& a : anchors_hot) {
        const auto stamped = hot_stamp(bucket_of(a.x, a.y));
        if (!stamped || now - *stamped > cooldown) fresh.push_back(a);
    }
    // When every candidate is cooling, going back to them beats not circling at all.
    if (!fresh.empty()) anchors_hot = std::move(fresh);
    for (std::size_t i = 0; i < anchors_hot.size() && i < HOT_STAMPED; ++i) stamp_hot(bucket_of(anchors_hot[i].x, anchors_hot[i].y), now);

    Tiles anchors = prefix;
    for (const TilePos& a : anchors_hot) {
        if (std::find(prefix.begin(), prefix.end(), a) == prefix.end()) anchors.push_back(a);
    }
    Tiles route = f.finish(anchors);
    if (route.empty()) return std::nullopt;
    log_line("hot-bucket circuit line", "mob drought \u2014 circling " + std::to_string(anchors.size()) +
                                            " hot kill-areas from (" + std::to_string(f.cur().x) + "," +
                                            std::to_string(f.cur().y) + ")");
    return route;
}

std::optional<Tiles> discovery_route(const Frame& f, std::string_view region, const Box& box, const Tiles& prefix) {
    std::vector<const SpawnZone*> zones = non_boss_zones(region);
    if (zones.empty()) return std::nullopt;
    std::stable_partition(zones.begin(), zones.end(), [](const SpawnZone* z) { return elite_kind(*z); });
    Tiles anchors;
    for (const SpawnZone* z : zones) add_zone_points(f, *z, box, anchors);
    const bool whole = anchors.size() < 2;
    if (whole) add_box_quarters(f, box, anchors);
    if (anchors.empty()) return std::nullopt;
    log_line("discovery circuit line", "no usable heat yet \u2014 discovery circuit " +
                                           std::string(whole ? "over the whole box " : "") + "from " +
                                           std::to_string(zones.size()) + " declared spawn zone(s), " +
                                           std::to_string(anchors.size()) + " points, elite ground first");
    Tiles chain = prefix;
    const Tiles rotated = rotate_to_nearest(anchors, f.cur());
    chain.insert(chain.end(), rotated.begin(), rotated.end());
    const Tiles route = f.finish(chain);
    const bool goes_somewhere = std::any_of(route.begin(), route.end(), [&](const TilePos& p) { return chebyshev(p, f.cur()) > DEGENERATE; });
    if (goes_somewhere) return route;
    if (!route.empty()) {
        quietly("patrol", "degenerate circuit line", [&] {
            logger::log_every("patrol",
                              "the discovery circuit only found ground we are already standing on (" +
                                  std::to_string(route.size()) +
                                  " point(s) within 3 tiles) \u2014 sweeping instead of spinning here",
                              "patrol.circuit.degenerate", 60.0);
        });
    }
    return std::nullopt;
}

Tiles serpentine_route(const Frame& f, std::string_view region, const Box& box, int step, const Tiles& prefix) {
    Tiles wps;
    for (const TilePos& p : serpentine(box.x0, box.x1, box.y0, box.y1, step)) {
        if (auto q = f.nudge(p)) wps.push_back(*q);
    }
    const std::vector<const SpawnZone*> zones = non_boss_zones(region);
    if (!zones.empty()) {
        Tiles on_ground;
        for (const TilePos& p : wps) {
            if (std::any_of(zones.begin(), zones.end(), [&](const SpawnZone* z) { return near_zone(p, *z); })) on_ground.push_back(p);
        }
        if (on_ground.size() >= SPAWN_GROUND_MIN) wps = std::move(on_ground);
    }
    // The middle, neither nudged nor finished: the patrol must always have somewhere to walk.
    if (wps.empty()) return {box.middle()};
    Tiles chain = prefix;
    const Tiles rotated = rotate_to_nearest(wps, f.cur());
    chain.insert(chain.end(), rotated.begin(), rotated.end());
    Tiles route = f.finish(chain);
    if (route.empty()) return {box.middle()};
    return route;
}

}  // namespace relocate
}  // namespace corvel::patrol
