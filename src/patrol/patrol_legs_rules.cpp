#include "patrol/patrol_legs_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvel::patrol {

long long chebyshev(TilePos a, TilePos b) {
    return std::max(std::llabs(static_cast<long long>(a.x) - b.x), std::llabs(static_cast<long long>(a.y) - b.y));
}

double sweep_leg_timeout(long long d, double leg_timeout) {
    if (d <= 0 || d > 45) return leg_timeout;
    const double by_length = std::max(20.0, std::floor(static_cast<double>(d) * 1.5));
    return std::min(leg_timeout, by_length);
}

bool hunt_leg_booked(bool killed, const std::optional<std::string>& spin_why) {
    return killed || !spin_why || *spin_why == "target-moved";
}

std::optional<DroughtSkip> drought_skip(const DroughtInput& in) {
    const std::size_t n = in.wps ? in.wps->size() : 0;
    const double ref = std::max(in.last_kill, in.last_jump);
    if (in.drought_sec <= 0 || ref <= 0 || in.pinned || !(in.now - ref > static_cast<double>(in.drought_sec)) ||
        in.wp_i + 1 >= n)
        return std::nullopt;
    const std::size_t jump = std::max<std::size_t>(2, n / 4);
    const std::size_t to = std::min(in.wp_i + jump, n - 1);
    const TilePos wp = (*in.wps)[to];
    std::string line = "mob drought (" + std::to_string(in.drought_sec / 60) +
                       " min without a kill) \u2014 jumping ahead to waypoint " + std::to_string(to + 1) + "/" +
                       std::to_string(n) + " (" + std::to_string(wp.x) + ", " + std::to_string(wp.y) + ")";
    return DroughtSkip{to, std::move(line)};
}

}  // namespace corvel::patrol
