#include "patrol/vision_tiles.h"

#include "base/quiet.h"
#include "navigation/wall_queries.h"
#include "patrol/vision_frame.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::patrol {

namespace {

// The first walkable tile of the rings around (x, y): the two rows (corners included) column by
// column, then the two columns without their corners.
std::optional<TilePos> ring_search(int x, int y) {
    for (int r = 1; r <= TILE_SEARCH_RINGS; ++r) {
        for (int dx = -r; dx <= r; ++dx) {
            if (!navigation::is_wall(x + dx, y - r)) return TilePos{x + dx, y - r};
            if (!navigation::is_wall(x + dx, y + r)) return TilePos{x + dx, y + r};
        }
        for (int dy = -r + 1; dy <= r - 1; ++dy) {
            if (!navigation::is_wall(x - r, y + dy)) return TilePos{x - r, y + dy};
            if (!navigation::is_wall(x + r, y + dy)) return TilePos{x + r, y + dy};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TilePos> validate_target_tile(double tx, double ty, const std::optional<TileRect>& bounds) {
    const TilePos t{whole_tile(tx), whole_tile(ty)};
    if (bounds && !bounds->contains(t.x, t.y)) return std::nullopt;
    try {
        if (auto avoid = wall_recorder::route_avoid_tiles(); avoid && avoid->count(t)) return std::nullopt;
    } catch (const std::exception&) {
        quiet_error_here("hunt", "avoided tiles for a target");  // validation goes on without them
    }
    try {
        if (!navigation::is_wall(t.x, t.y)) return t;
        return ring_search(t.x, t.y);
    } catch (const std::exception&) {
        quiet_error_here("hunt", "wall test of a target");
        return t;  // walls cannot be tested: trust the projection
    }
}

}  // namespace corvel::patrol
