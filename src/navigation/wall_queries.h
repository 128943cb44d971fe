#pragma once
// The wall test and the two per-map memories beside the walls: proven-walkable tiles (ground the
// character stood on; they override every wall) and remembered refused tiles (180 s, never proven
// ground; optionally filled into seams).
//
//   if (!is_wall(x, y) && !recent_blocked(x, y)) open.push_back({x, y});
//   note_recent_blocked({{x, y - 1}, {x, y}, {x, y + 1}});   // a refused step, as a band of three
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr double RECENT_OBSTACLE_TTL = 180.0;
inline constexpr int SEAM_SPAN = 30;
inline constexpr int SEAM_MIN = 3;

// True when a loaded rectangle covers the tile and the tile is not proven walkable. One bucket of the
// current wall set; no lock, no allocation.
bool is_wall(int x, int y);

// ---- Proven-walkable tiles ----------------------------------------------------------------------

void note_proven_walkable(int x, int y);
// Several tiles as one published change (a step that proves a whole clear radius).
void note_proven_walkable_tiles(std::span<const TilePos> tiles);
void forget_proven_walkable();
// Drops one tile from the proven set (the walkers do it after repeated refusals of a proven tile).
void discard_proven_walkable(int x, int y);
std::vector<TilePos> proven_walkable();
bool is_proven_walkable(int x, int y);

// ---- Remembered obstacles -----------------------------------------------------------------------

// Remembers each tile that is not proven for 180 s from now (a tile refused again gets the later
// expiry), then fills seams when `infer_blocked_seams` is on.
void note_recent_blocked(const std::vector<TilePos>& tiles);
// True while the tile is a live remembered obstacle; an expired entry met here is dropped.
bool recent_blocked(int x, int y);
// Removes every remembered tile, live or expired, within the Chebyshev radius; returns how many.
int forget_recent_obstacles_near(int cx, int cy, int radius = 14);
// Drops one tile's entry (the walkers do it for every tile the character moves onto).
void forget_recent_obstacle(int x, int y);
void clear_recent_obstacles();
// Every remembered tile with its expiry, live or expired.
std::vector<std::pair<TilePos, double>> recent_obstacles();

// The setting `infer_blocked_seams` (default false); any error reads as false.
bool c_seam();
// Three or more live remembered tiles within 30 of a refused tile on its column or row fill the whole
// range between them (proven tiles excepted; tiles already remembered keep their expiry).
void infer_blocked_seam(const std::vector<TilePos>& tiles, double exp);

}  // namespace corvel::navigation
