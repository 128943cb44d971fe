#pragma once
// Whether leading laps with the region's exclusive elite ground pays, and the lead points of the
// next elite rectangle in the rotation.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

// True when leading with the elite ground pays, or when the evidence is too thin to tell.
bool elite_ground_earns_it(std::string_view region, double min_expected = 8.0, long long min_kills = 40);
// Four points on the next elite rectangle, or none. Only a call that passes the pay test moves
// the rotation on.
std::vector<TilePos> elite_lead_points(std::string_view region);

// The kill tally of a region key (hot_canon): [kills on its exclusive elite ground, elsewhere];
// none before the first kill on a region that has such ground. Memory only.
std::optional<std::array<long long, 2>> elite_tally(std::string_view key);
// Every region key's tally, taken in one step.
std::map<std::string, std::array<long long, 2>> elite_tallies();

}  // namespace corvel::patrol
