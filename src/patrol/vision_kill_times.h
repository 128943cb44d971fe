#pragma once
// How long kills of each species take (the latest 25, the median once 5 are known) and the radius
// within which the picker counts a monster as already reached.
//
//   patrol::note_kill_time("Bog Rat", 7.5);        // the combat loop, after each counted kill
//   double ttk = patrol::ttk_for(name, 0.0);       // scoring; 0 until measured often enough
#include <string_view>
#include <vector>

namespace corvel::patrol {

inline constexpr int TTK_KEEP = 25;
inline constexpr int TTK_MIN = 5;
inline constexpr double TTK_MAX_SEC = 120.0;

void note_kill_time(std::string_view name, double seconds);
// The median (the upper middle one for an even count), or fallback while fewer than 5 are known.
double ttk_for(std::string_view name, double fallback = 0.0);
// `hunt_grab_within`, defaulting to `melee_approach_yards` (5.0).
double grab_radius();

std::vector<double> kill_times(std::string_view name);
void reset_kill_times_for_tests();

}  // namespace corvel::patrol
