#pragma once
// What combat asks of mob vision: how far the nearest monster is, how many are close, where to flee.
// None means vision cannot be trusted right now (no snapshot, no position, a bad read); callers then
// behave as without vision. Infinity and 0 mean vision works and nothing is there.
//
//   auto d = patrol::nearest_mob_dist();       // tiles, +inf, or none
//   auto n = patrol::mobs_within(8.0);         // count or none
//   auto t = patrol::retreat_tile(25);         // walkable flee tile or none
#include <optional>

#include "base/hook.h"
#include "base/tiles.h"

namespace corvel::patrol {

inline constexpr double RETREAT_SNAPSHOT_AGE = 0.3;
inline constexpr double RETREAT_NEAR2 = 0.01;   // squared tiles: closer monsters do not push
inline constexpr double RETREAT_FAR2 = 900.0;   // squared tiles: farther ones do not either

// Straight distance in tiles to the nearest attackable monster; the last answer is reused for max_age.
std::optional<double> nearest_mob_dist(double max_age = 0.5);
// How many attackable monsters stand within tiles (a monster on the radius counts). Answers through
// its hook (fallback: the count below), so a test places the crowd for every caller.
Hook<std::optional<long long>(double tiles, double max_age)>& mobs_within_hook();
inline std::optional<long long> mobs_within(double tiles = 8.0, double max_age = 0.5) {
    return mobs_within_hook()(tiles, max_age);
}
std::optional<long long> mobs_within_body(double tiles, double max_age);
// dist tiles from the character's tile, away from the monsters in view (nearer ones push harder),
// made walkable; none when nothing pushes.
std::optional<TilePos> retreat_tile(int dist = 25);

// Forgets the reused nearest distance (tests; the process keeps it otherwise).
void reset_nearest_cache();

}  // namespace corvel::patrol
