#pragma once
// Whether leading laps with the region's exclusive elite ground pays, and the lead points of the
// next elite rectangle in the rotation.
#include <string_view>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

// True when leading with the elite ground pays, or when the evidence is too thin to tell.
bool elite_ground_earns_it(std::string_view region, double min_expected = 8.0, long long min_kills = 40);
// Four points on the next elite rectangle, or none.
std::vector<TilePos> elite_lead_points(std::string_view region);

}  // namespace corvel::patrol
