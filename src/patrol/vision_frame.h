#pragma once
// The position frame mob vision works in: the character's tile from navigation as the snapshot was
// read, its world position from the snapshot, and the projection of an entity's world position onto a
// tile.
//
//   auto f = patrol::frame_of(*snap);                 // tile and world position as the snapshot was read
//   if (!f.usable()) return std::nullopt;             // no position: vision cannot be trusted
//   double tx = f.tile_x(m.wx, scale);                // fractional, for distances and areas
#include <cstdint>
#include <optional>

#include "base/text.h"
#include "patrol/snapshot_cache.h"
#include "shared_state/position.h"
#include "wire/types.h"

namespace corvel::patrol {

struct Frame {
    double px = 0, py = 0;  // the character's tile (navigation)
    double pi = 0, pj = 0;  // its world position (the snapshot's "self")
    bool usable() const { return px > 0 && py > 0 && pi > 0 && pj > 0; }
    double tile_x(double wx, double scale) const { return px + (wx - pi) / scale; }
    double tile_y(double wy, double scale) const { return py + (wy - pj) / scale; }
};

// Navigation's tile, two plain reads without info_lock; 0 means no position yet.
inline double nav_tile_x() { return shared_state::position().x.load(); }
inline double nav_tile_y() { return shared_state::position().y.load(); }

// The tile is the one navigation had when the snapshot was read (snapshot_cache.h), so an old
// snapshot projects where its entities stood then; a snapshot not from the cache takes the tile now.
// While navigation knows no tile now, the frame is unusable however the snapshot was read.
inline Frame frame_of(const wire::EntitySnapshot& snap) {
    const double x = nav_tile_x(), y = nav_tile_y();
    const std::optional<ReadTile> then = x > 0 && y > 0 ? snap_read_tile(snap) : std::nullopt;
    return Frame{then ? then->x : x, then ? then->y : y, static_cast<double>(snap.self.wx),
                 static_cast<double>(snap.self.wy)};
}

// A whole tile coordinate: nearest integer, an exact half to the even neighbour.
inline int whole_tile(double v) { return static_cast<int>(text::round_half_even(v)); }

}  // namespace corvel::patrol
