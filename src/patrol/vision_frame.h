#pragma once
// The position frame mob vision works in: the character's tile from navigation, its world position
// from the snapshot, and the projection of an entity's world position onto a tile.
//
//   auto f = patrol::frame_of(*snap);                 // tile read now, world from the snapshot
//   if (!f.usable()) return std::nullopt;             // no position: vision cannot be trusted
//   double tx = f.tile_x(m.wx, scale);                // fractional, for distances and areas
#include <cstdint>

#include "base/text.h"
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

inline Frame frame_of(const wire::EntitySnapshot& snap) {
    return Frame{nav_tile_x(), nav_tile_y(), static_cast<double>(snap.self.wx), static_cast<double>(snap.self.wy)};
}

// A whole tile coordinate: nearest integer, an exact half to the even neighbour.
inline int whole_tile(double v) { return static_cast<int>(text::round_half_even(v)); }

}  // namespace corvel::patrol
