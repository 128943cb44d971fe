#pragma once
// Keeps a projected target tile on walkable ground: the tile itself when it may be walked to, a
// walkable tile within three rings when it landed on a wall, none when it lies outside the region's
// bounds, on a tile routes avoid, or deep inside walls.
//
//   if (auto t = patrol::validate_target_tile(tx, ty, bounds)) walk_to(t->x, t->y);
#include <optional>

#include "base/tiles.h"

namespace corvel::patrol {

inline constexpr int TILE_SEARCH_RINGS = 3;

// tx, ty may be fractional (rounded half to even first). bounds: x0..x1, y0..y1 inclusive, or none.
// A tile found by the ring search is tested against walls only.
std::optional<TilePos> validate_target_tile(double tx, double ty, const std::optional<TileRect>& bounds = std::nullopt);

}  // namespace corvel::patrol
