#pragma once
// Live walls: the wall recorder's learned walls on the current map's wall list, and the tiles the
// character stood on taken out of it again. A live wall is an ordinary rectangle of the list with no
// mark of its origin, so everything here works by equality of whole rectangles.
//
//   auto rects = merge_rects(confident_tiles);   // greedy runs along x, then down y
//   lay_live_walls(rects);                       // skips rectangles the list already holds
//   clear_live_wall(x, y);                       // the character stands here: not a wall
#include <span>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

// Rectangles (x1, x2, y1, y2) covering exactly the given tiles, each tile once, in ascending order of
// (x0, y0), x first. Duplicates in the input count once; the result depends only on the set.
std::vector<WallRect> merge_rects(const std::vector<TilePos>& tiles);

// Appends every rectangle the wall list does not hold yet, in order, as one change. Failures are
// swallowed (no line, no retry).
void lay_live_walls(const std::vector<WallRect>& rects);

// Takes the tile out of the wall model: removes the single-tile rectangle (x, x, y, y) when the list
// holds one (whatever its origin), then, when a larger rectangle still covers the tile, marks it proven
// walkable. Failures are swallowed.
void clear_live_wall(int x, int y);
// clear_live_wall for several tiles (a step and its clear radius), published as at most two changes:
// one for the single-tile walls removed, one for the tiles proven.
void clear_live_walls(std::span<const TilePos> tiles);

}  // namespace corvel::navigation
