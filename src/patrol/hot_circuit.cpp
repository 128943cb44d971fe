#include "patrol/hot_circuit.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace corvel::patrol {

std::vector<TilePos> hotspot_circuit(const HotspotMap& hot, TilePos start, int k) {
    std::vector<HotspotMap::Entry> ranked = hot.entries();
    // Stable: the map's own order settles equal counts.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    ranked.resize(std::min(ranked.size(), static_cast<std::size_t>(std::max(k, 1))));

    std::vector<TilePos> remaining;
    remaining.reserve(ranked.size());
    for (const auto& [b, n] : ranked) remaining.push_back(bucket_centre(b));

    std::vector<TilePos> route;
    route.reserve(remaining.size());
    TilePos cur = start;
    while (!remaining.empty()) {
        auto best = remaining.begin();
        long long best_d = std::numeric_limits<long long>::max();
        for (auto it = remaining.begin(); it != remaining.end(); ++it) {
            const long long d = std::llabs(static_cast<long long>(it->x) - cur.x) + std::llabs(static_cast<long long>(it->y) - cur.y);
            if (d < best_d) {  // strict: the first of equal distances stays
                best_d = d;
                best = it;
            }
        }
        cur = *best;
        route.push_back(cur);
        remaining.erase(best);
    }
    return route;
}

}  // namespace corvel::patrol
