#include "patrol/sweep.h"

#include <algorithm>
#include <cstdlib>

#include "base/text.h"

namespace corvel::patrol {

std::vector<TilePos> serpentine(int x0, int x1, int y0, int y1, int step) {
    std::vector<TilePos> rows;
    if (x1 < x0 || y1 < y0) return rows;
    const long long s = std::max(step, 1);
    bool left_to_right = true;
    auto add_row = [&](int y) {
        if (left_to_right) {
            rows.push_back({x0, y});
            rows.push_back({x1, y});
        } else {
            rows.push_back({x1, y});
            rows.push_back({x0, y});
        }
        left_to_right = !left_to_right;
    };
    // 64-bit rows: a box that reaches the top of int must still end.
    for (long long y = y0; y <= y1; y += s) add_row(static_cast<int>(y));
    if (rows.back().y != y1) add_row(y1);
    return rows;
}

std::vector<TilePos> densify_legs(const std::vector<TilePos>& wps, int seg) {
    if (wps.empty() || seg <= 0) return wps;
    std::vector<TilePos> out{wps.front()};
    TilePos prev = wps.front();
    for (std::size_t i = 1; i < wps.size(); ++i) {
        const TilePos cur = wps[i];
        const long long dx = static_cast<long long>(cur.x) - prev.x;
        const long long dy = static_cast<long long>(cur.y) - prev.y;
        const long long dist = std::max(std::llabs(dx), std::llabs(dy));
        if (dist > seg) {
            const long long n = dist / seg;
            for (long long k = 1; k <= n; ++k) {
                const double t = std::min(1.0, static_cast<double>(k * seg) / static_cast<double>(dist));
                // The sum is rounded, not the offset: half-even depends on the whole coordinate.
                out.push_back({static_cast<int>(text::round_half_even(prev.x + static_cast<double>(dx) * t)),
                               static_cast<int>(text::round_half_even(prev.y + static_cast<double>(dy) * t))});
            }
        }
        if (!(out.back() == cur)) out.push_back(cur);
        // Steps count from the input point, not from the last inserted one.
        prev = cur;
    }
    return out;
}

}  // namespace corvel::patrol
