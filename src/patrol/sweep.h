#pragma once
// The shapes of the patrol's sweep routes: a lawnmower sweep over a box and the chopping of long
// legs, so the patrol gets to pick a monster at least every few tiles of a long row.
//
//   auto laps = densify_legs(serpentine(box.x0, box.x1, box.y0, box.y1, step), RELOCATE_HOP);
//
// Pure functions of their arguments; any thread.
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

// Rows y0, y0 + step, ... while they stay within y1, each as its two end tiles, alternating
// direction and starting at (x0, y0); a last row on y1 when the steps miss it, running the way the
// next row would have run. Bounds inclusive; empty when x1 < x0 or y1 < y0. A step below 1 counts
// as 1 (the patrol passes its sweep step unchecked, and a step of 0 would never reach y1).
std::vector<TilePos> serpentine(int x0, int x1, int y0, int y1, int step);

// The route with points inserted every `seg` tiles (Chebyshev) from each leg's start, so no leg is
// longer than seg: a 40-tile leg becomes 30 + 10. Inserted points round half to even; consecutive
// equal points collapse to one. Empty input or seg <= 0 comes back unchanged.
std::vector<TilePos> densify_legs(const std::vector<TilePos>& wps, int seg);

}  // namespace corvel::patrol
