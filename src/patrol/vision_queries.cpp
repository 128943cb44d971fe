#include "patrol/vision_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "patrol/snapshot_cache.h"
#include "patrol/vision_frame.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_scale.h"
#include "patrol/vision_tiles.h"

namespace corvel::patrol {

namespace {

struct Nearest {
    double t = 0.0;
    std::optional<double> dist;
};

struct VisionQueriesState {
    std::mutex mu;  // the two fields are read and replaced as one
    Nearest nmd;
};

VisionQueriesState& vision_queries_state() {
    static VisionQueriesState& s = *new VisionQueriesState;
    return s;
}

double sq(double v) { return v * v; }

std::optional<double> compute_nearest(double max_age) {
    try {
        auto snap = snap_cached(max_age);
        if (!snap) return std::nullopt;
        const Frame f = frame_of(*snap);
        if (!f.usable()) return std::nullopt;
        const double scale = hunt_scale_est();
        const auto mons = monster_list(*snap);
        if (mons.empty()) return std::numeric_limits<double>::infinity();
        double best = std::numeric_limits<double>::infinity();
        for (const auto& m : mons) best = std::min(best, sq(m.wx - f.pi) + sq(m.wy - f.pj));
        return std::sqrt(best) / scale;
    } catch (const std::exception&) {
        quiet_error_here("hunt", "nearest monster");
        return std::nullopt;
    }
}

}  // namespace

std::optional<double> nearest_mob_dist(double max_age) {
    {
        std::lock_guard g(vision_queries_state().mu);
        if (clock::monotonic() - vision_queries_state().nmd.t <= max_age) return vision_queries_state().nmd.dist;
    }
    const auto d = compute_nearest(max_age);
    std::lock_guard g(vision_queries_state().mu);
    vision_queries_state().nmd = Nearest{clock::monotonic(), d};
    return d;
}

std::optional<long long> mobs_within_body(double tiles, double max_age) {
    try {
        auto snap = snap_cached(max_age);
        if (!snap) return std::nullopt;
        const Frame f = frame_of(*snap);
        if (!f.usable()) return std::nullopt;
        const double scale = hunt_scale_est();
        if (scale == 0 || !std::isfinite(scale)) return std::nullopt;
        const double limit = sq(tiles * scale);
        long long n = 0;
        for (const auto& m : monster_list(*snap))
            if (sq(m.wx - f.pi) + sq(m.wy - f.pj) <= limit) ++n;
        return n;
    } catch (const std::exception&) {
        quiet_error_here("hunt", "monsters within a radius");
        return std::nullopt;
    }
}

CORVEL_HOOK(mobs_within_hook, std::optional<long long>(double, double), &mobs_within_body)

std::optional<TilePos> retreat_tile(int dist) {
    const double tx = nav_tile_x(), ty = nav_tile_y();
    if (tx <= 0 || ty <= 0) return std::nullopt;
    std::shared_ptr<wire::EntitySnapshot> snap;
    try {
        snap = snap_cached(RETREAT_SNAPSHOT_AGE);
    } catch (const std::exception&) {
        quiet_error_here("hunt", "retreat snapshot");
    }
    double vx = 0.0, vy = 0.0;
    if (snap) {
        try {
            const double pi = static_cast<double>(snap->self.wx), pj = static_cast<double>(snap->self.wy);
            const double scale = hunt_scale_est();
            for (const auto& m : monster_list(*snap)) {
                const double dx = (m.wx - pi) / scale, dy = (m.wy - pj) / scale;
                const double d2 = dx * dx + dy * dy;
                if (d2 > RETREAT_NEAR2 && d2 <= RETREAT_FAR2) {
                    vx -= dx / d2;
                    vy -= dy / d2;
                }
            }
        } catch (const std::exception&) {
            quiet_error_here("hunt", "retreat push");
            vx = vy = 0.0;
        }
    }
    const double n = std::hypot(vx, vy);
    if (!(n >= 1e-06)) return std::nullopt;
    return validate_target_tile(whole_tile(tx + vx / n * dist), whole_tile(ty + vy / n * dist));
}

void reset_nearest_cache() {
    std::lock_guard g(vision_queries_state().mu);
    vision_queries_state().nmd = Nearest{};
}

CORVEL_STATE_RESETS("patrol", nullptr, reset_nearest_cache)

}  // namespace corvel::patrol
