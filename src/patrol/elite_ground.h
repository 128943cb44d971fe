#pragma once
// The elite ground a farm patrol leads every lap with, registered per region.
//
//   auto rects = patrol::prefer_elite_ground(region);   // farm_patrol(camp="elite") at set-up
//   if (auto pref = patrol::elite_preference(region)) lead_with(pref->rects[pref->i % pref->rects.size()]);
//
// The patrol would never walk to elite ground on its own (its routes follow the kills it already
// made), so a script asks for it. Registrations live for the process, across script runs.
#include <optional>
#include <string_view>
#include <vector>

#include "base/tiles.h"
#include "patrol/state.h"

namespace corvel::patrol {

// Registers the region's exclusive elite rectangles under the region name exactly as passed (no
// trimming, no case folding) with the rotation back at 0, and returns them. A region without such
// ground, or whose ground cannot be read, gives an empty list and leaves an earlier registration as
// it was.
std::vector<TileRect> prefer_elite_ground(std::string_view region);

// The registration step itself, for rectangles already read: the same rules as above.
std::vector<TileRect> register_elite_ground(std::string_view region, std::vector<TileRect> rects);

// A copy of the region's registration; none when the name was never registered.
std::optional<ElitePreference> elite_preference(std::string_view region);

}  // namespace corvel::patrol
