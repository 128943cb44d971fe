#pragma once
// The drought relocation route: one lap's waypoints from `cur` over a box, chosen among elite lead
// points, due spawn points, spawn-ground homing, the hot-bucket circuit, a discovery circuit and
// the serpentine sweep; cleaned of learned exits and chopped into legs of at most RELOCATE_HOP.
//
//   auto wps = patrol::relocate_route(region, here, bx0, bx1, by0, by1, step, patrol::recorder_exits(), pinned);
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

// The learned map-exit tiles of a region; an empty function switches the exit rule off.
using ExitsSource = std::function<std::vector<TilePos>(const std::string& region)>;

// The map-exit recorder's learned exits of a region, as held in memory (no file is read).
ExitsSource recorder_exits();

// Never empty. Counts one drought per call, process-wide.
std::vector<TilePos> relocate_route(std::string_view region, TilePos cur, int x0, int x1, int y0, int y1, int step,
                                    const ExitsSource& wr = {},
                                    const std::optional<std::vector<TilePos>>& pinned = std::nullopt);

}  // namespace corvel::patrol
