#pragma once
// The tile types of the map-data model, under navigation's names (they live in base/tiles.h, which
// the modules below navigation share).
#include "base/tiles.h"

namespace corvel::navigation {

using corvel::pack_pair;
using corvel::TilePos;
using corvel::TilePosHash;
using corvel::TileRect;
using corvel::WallBox;
using corvel::WallRect;
using corvel::WallRectHash;

}  // namespace corvel::navigation
