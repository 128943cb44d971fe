#pragma once
// How patrol tests print tiles and rectangles in a failure message.
#include <ostream>

#include "base/tiles.h"

namespace corvel {
inline void PrintTo(const TilePos& t, std::ostream* os) { *os << "(" << t.x << ", " << t.y << ")"; }
inline void PrintTo(const TileRect& r, std::ostream* os) { *os << "(" << r.x0 << ", " << r.x1 << ", " << r.y0 << ", " << r.y1 << ")"; }
}  // namespace corvel
