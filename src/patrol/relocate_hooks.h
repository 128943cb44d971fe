#pragma once
// What the relocation route asks of the spawn clock, which sits above patrol: the spawn points due to
// respawn soon and the count of drought routes sent to them. respawn::install_hooks sets both.
//
//   for (const auto& p : patrol::due_points_hook()(region, 60.0)) lead_with(p.x, p.y);
//
// Also the route's two readings of the kill heat and the elite lead, each a seam whose fallback is
// the provider itself (patrol::hotspots_for, patrol::elite_lead_points): route tests script them.
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "base/tiles.h"
#include "patrol/hot_buckets.h"

namespace corvel::patrol {

// A spawn point due to respawn: its tile, the seconds until it is due (0.0 when overdue), the species.
struct DueSpawn {
    long long x = 0;
    long long y = 0;
    double eta = 0.0;
    std::string name;
    bool operator==(const DueSpawn&) const = default;
};

// At most four due points of the region within `horizon` seconds, soonest first. Fallback: none
// (no spawn clock loaded).
Hook<std::vector<DueSpawn>(std::string_view region, double horizon)>& due_points_hook();
// One drought route led by due points, for the spawn clock's telemetry. Fallback: nothing.
Hook<void()>& note_due_route_hook();

// The region's heat map as the route reads it (a copy). Fallback: hotspots_for.
Hook<HotspotMap(std::string_view region)>& relocate_heat_hook();
// The elite lead points of the next elite rectangle. Fallback: elite_lead_points.
Hook<std::vector<TilePos>(std::string_view region)>& relocate_elite_lead_hook();

}  // namespace corvel::patrol
