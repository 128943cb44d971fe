#pragma once
// The farm patrol loop's arithmetic, apart from the loop so each rule can be checked on its own: the
// seeded box and the farm bounds, the route rectangle, the loop floor, the farm-map test, the
// progress anchor and how the stop texts print the watchdog time.
//
//   auto box = patrol::seed_patrol_box(wall_recorder::walkable_bounds(region), here, args.bounds);
//   double pause = patrol::loop_floor_wait(clock::monotonic(), call.last_loop_t);
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tiles.h"
#include "patrol/patrol_call.h"

namespace corvel::patrol {

// Python's a // 2: halves round down, also below zero.
long long floor_half(long long sum);

// The patrol box at set-up and the hunt bounds.
struct SeededBox {
    TileRect box;                    // bx0, bx1, by0, by1
    std::optional<TileRect> huntbox;  // only with bounds: the rectangle around both seed and bounds
};
// From the learned walkable extent (none: the character's tile) and the script's bounds: the box is
// the overlap of the two, unless that overlap is at most one tile wide, when it is the bounds.
SeededBox seed_patrol_box(const std::optional<TileRect>& seed, TilePos here, const std::optional<TileRect>& bounds);

// A box narrower than one sweep step on an axis, widened on that axis to `step` tiles around `here`
// (the box's own extent kept) and cut to `limit`, the map's extent, when it is known. A step below 1
// widens nothing.
TileRect widen_narrow_box(const TileRect& box, TilePos here, long long step, const std::optional<TileRect>& limit);

// The patrol box pulled in by `inset` on every side; a side narrower than twice the inset collapses
// to the box's middle line.
TileRect route_rect(const TileRect& box, long long inset);

// How long a turn must still sleep so that turns start LOOP_FLOOR_SEC apart (0 for the first turn,
// whose last_loop_t is 0.0).
double loop_floor_wait(double now, double last_loop_t);

// The character is on the farm map when the lower-cased region occurs in the lower-cased map name.
bool on_farm_map_named(std::string_view reg_l, std::string_view map_name);

// The farm map word against the maps known (the map index's names, the current map): the line to say
// when it matches none of them, so the user hears of a mistyped farm_map at the start rather than as
// "off the map" minutes later. None when it matches one, or when no map is known to judge by.
std::optional<std::string> farm_map_matches_nothing(std::string_view region, const std::vector<std::string>& maps);

// The progress test: a kill time not seen before, or a move of more than move_min tiles (the larger
// of the x and y distances) from the anchor, which moves only then. The first call only sets the
// anchor.
bool progress_seen(ProgressAnchor& anchor, double kill_time, TilePos pos, long long move_min);

// The watchdog time as the stop texts print it: "20", "1.5", "20.0".
std::string minutes_text(const Minutes& m);

// The two stop texts.
std::string off_map_stop_text(const std::string& minutes);
std::string idle_stop_text(const std::string& minutes);

}  // namespace corvel::patrol
