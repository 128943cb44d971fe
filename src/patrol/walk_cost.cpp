#include "patrol/walk_cost.h"

#include <algorithm>
#include <cmath>

#include "base/quiet.h"
#include "config/config.h"
#include "navigation/flood.h"
#include "navigation/wall_list.h"
#include "patrol/vision_frame.h"

namespace corvel::patrol {

int walk_cost_radius(double far) {
    double r = far * 1.8 + 12.0;
    r = std::min(r, 110.0);
    r = std::max(r, 40.0);
    return static_cast<int>(r);
}

double WalkCost::operator()(const HuntCandidate& c, double straight) const {
    if (auto it = costs_.find(record_of(c)); it != costs_.end()) return it->second;
    if (!any_reachable_) return straight;
    return unreachable_price_;
}

namespace {

// Steps to the mob's tile; a walled tile is priced from its best side neighbour, one step more.
std::optional<double> reach_cost(const navigation::DistanceMap& flood, double px, double py, double pi, double pj,
                                 double scale, const HuntCandidate& c) {
    const int tx = whole_tile(px + (c.wx() - pi) / scale), ty = whole_tile(py + (c.wy() - pj) / scale);
    if (auto d = flood.find(tx, ty)) return static_cast<double>(*d);
    std::optional<int> best;
    const TilePos sides[] = {{tx + 1, ty}, {tx - 1, ty}, {tx, ty + 1}, {tx, ty - 1}};
    for (auto s : sides)
        if (auto d = flood.find(s.x, s.y); d && (!best || *d < *best)) best = d;
    if (!best) return std::nullopt;
    return *best + 1.0;
}

}  // namespace

std::optional<WalkCost> walk_cost_fn(double px, double py, double pi, double pj, double scale,
                                     const std::vector<HuntCandidate>& cands) {
    if (!config::get_bool("hunt_walk_distance", true)) return std::nullopt;
    try {
        if (navigation::walls().empty()) return std::nullopt;
        double far = 0.0;
        for (const auto& c : cands) far = std::max(far, c.d.value_or(0.0));
        const int radius = walk_cost_radius(far);
        const double ox = std::trunc(px), oy = std::trunc(py);
        auto flood = navigation::walk_cost_map(ox, oy, radius);
        if (!flood || flood->size() == 0) return std::nullopt;
        WalkCost w;
        w.radius_ = radius;
        w.costs_.reserve(cands.size());
        for (const auto& c : cands)
            if (auto cost = reach_cost(*flood, ox, oy, pi, pj, scale, c)) {
                w.costs_.emplace(record_of(c), *cost);
                w.any_reachable_ = true;
            }
        w.unreachable_price_ = radius * 4.0;
        return w;
    } catch (const std::exception&) {
        quiet_error_here("hunt", "walking cost");  // straight distances rank the list instead
        return std::nullopt;
    }
}

}  // namespace corvel::patrol
