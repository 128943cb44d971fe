#pragma once
// The rules of one patrol leg, apart from the walking: the sweep leg's time-out, whether a hunt leg
// is booked for the picker, and the drought skip through a waypoint list.
//
//   double t = patrol::sweep_leg_timeout(chebyshev(wp, here), leg_timeout);
//   if (auto skip = patrol::drought_skip(in)) { wp_i = skip->wp_i; say(skip->line); }
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

// The larger of the x and y distances.
long long chebyshev(TilePos a, TilePos b);

// A sweep leg of d tiles: a short leg (0 < d <= 45) gets max(20, whole part of 1.5 d) seconds, capped by
// leg_timeout; a leg of 0 (already there) or over 45 tiles gets leg_timeout.
double sweep_leg_timeout(long long d, double leg_timeout);

// Whether a hunt leg's outcome goes to the picker's give-up rules: a kill always; otherwise only a
// leg the walk-abort hook did not cut, or cut because the target moved.
bool hunt_leg_booked(bool killed, const std::optional<std::string>& spin_why);

// The drought skip after a leg.
struct DroughtInput {
    const std::vector<TilePos>* wps = nullptr;
    std::size_t wp_i = 0;       // the next waypoint to walk
    long long drought_sec = 0;  // 0 or less: off
    bool pinned = false;        // the script's fixed circuit: never skip
    double last_kill = 0.0;     // 0.0: no kill yet
    double last_jump = 0.0;     // 0.0: no skip yet in this pass
    double now = 0.0;
};
struct DroughtSkip {
    std::size_t wp_i;  // the waypoint to walk next
    std::string line;  // the log line
};
// None unless drought_sec passed since the later of the last kill and the last skip, and at least one
// waypoint after the next remains; then jumps max(2, n // 4) waypoints, never past the last.
std::optional<DroughtSkip> drought_skip(const DroughtInput& in);

inline constexpr const char* DROUGHT_SPOKEN = "No mobs here \u2014 jumping ahead.";

}  // namespace corvel::patrol
