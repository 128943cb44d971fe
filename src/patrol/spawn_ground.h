#pragma once
// Where to wait when nothing is in sight: the middle of a map's declared spawn ground, and how far
// that ground reaches from a tile.
//
//   auto home = patrol::spawn_centre(region);
//   auto reach = home ? patrol::spawn_reach(region, home) : std::nullopt;
//   if (reach && *reach <= 0.9 * vision) wait_at(*home);
//
// Monsters come back anywhere in the declared rectangles, so with even respawns the area-weighted
// middle makes the expected walk to the next one shortest. Boss zones are not spawn ground.
#include <optional>
#include <string_view>
#include <vector>

#include "base/tiles.h"
#include "patrol/spawn_zones.h"

namespace corvel::patrol {

// The mob vision radius in tiles, the default of the setting mob_vision_tiles.
inline constexpr double MOB_VISION_TILES = 79.0;

// The area-weighted middle of the spawn ground (each zone weighs max(1, its inclusive area)),
// rounded half to even; none without spawn ground. A zone with a missing bound (not a finite
// number) throws ValueError.
std::optional<TilePos> spawn_centre(std::string_view region);
std::optional<TilePos> spawn_centre(const std::vector<SpawnZone>& zones);

// The largest Chebyshev distance from `frm` to a corner of a spawn-ground zone; none without spawn
// ground or without `frm`. Throws like spawn_centre.
std::optional<double> spawn_reach(std::string_view region, std::optional<TilePos> frm);
std::optional<double> spawn_reach(const std::vector<SpawnZone>& zones, std::optional<TilePos> frm);

}  // namespace corvel::patrol
