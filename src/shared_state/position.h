#pragma once
// The character's position as the game last spoke it (or the memory reader confirmed it): the tile,
// the tile before it, the map name and the times of the latest readings. Navigation's position
// handler and readers write it; everything that only needs to know where the character is (the memory
// readers, the read-safety gate, the wall recorder) reads it here.
//
//   TilePos here = shared_state::current_position();   // (0, 0) before the first position of a run
//   if (shared_state::current_map().empty()) ...       // no map known yet
//
// The tile pair and the map name change together under info_lock; x, y, the previous tile and the
// times are atomics, so a single value may be read without the lock. map_name is only touched under
// info_lock.
#include <atomic>
#include <string>

#include "base/hook.h"
#include "base/tiles.h"

namespace corvel::shared_state {

struct Position {
    std::atomic<int> x{0};
    std::atomic<int> y{0};
    std::atomic<int> prev_x{0};
    std::atomic<int> prev_y{0};
    std::string map_name;
    std::atomic<double> last_pos_time{0.0};    // the newest reading of the tile, changed or not
    std::atomic<double> pos_live_time{0.0};    // the newest reading that changed the tile
    std::atomic<double> spoken_pos_time{0.0};  // the newest position line the game spoke
};

// The one instance, never destroyed.
Position& position();

// (x, y) read together under info_lock.
TilePos current_position();
// `_map_name` under info_lock; "" while unknown.
std::string current_map();
// The map name's write (under info_lock).
void set_current_map(const std::string& name);
// Stores a new tile as the position reads do (previous tile, new tile); the caller holds info_lock.
void store_tile_locked(int x, int y);
// The run reset (under info_lock): tile, previous tile, map name and the tile times back to none. The
// time of the last spoken line stays.
void reset_position();

// Tests: current_map() goes through this hook; its fallback is the reading above.
Hook<std::string()>& current_map_hook();

}  // namespace corvel::shared_state
