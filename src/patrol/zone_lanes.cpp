#include "patrol/zone_lanes.h"

#include <climits>

namespace corvel::patrol {

ZoneLanes::ZoneLanes(const std::vector<TileRect>& zones) {
    const std::size_t n = (zones.size() + 3) / 4 * 4;
    x0_.assign(n, INT_MAX);
    x1_.assign(n, INT_MIN);
    y0_.assign(n, INT_MAX);
    y1_.assign(n, INT_MIN);
    for (std::size_t i = 0; i < zones.size(); ++i) {
        x0_[i] = zones[i].x0;
        x1_[i] = zones[i].x1;
        y0_[i] = zones[i].y0;
        y1_[i] = zones[i].y1;
    }
}

}  // namespace corvel::patrol
