#pragma once
// How far a tile coordinate read from a file may lie before it is refused where it is read.
//
//   if (!tile_coord_ok(x)) skip_the_record();   // 1e300, 3e9, NaN: no map has such a tile
#include <cmath>

namespace corvel {

// The farthest tile coordinate any map could have, with room to spare. Within it every tile
// converts to an int, and sums and products of a few tiles stay far from any overflow.
inline constexpr double TILE_COORD_LIMIT = 1'000'000.0;
// False for a coordinate past the limit and for NaN.
inline bool tile_coord_ok(double v) { return std::fabs(v) <= TILE_COORD_LIMIT; }

}  // namespace corvel
