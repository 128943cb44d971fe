#include "navigation/wall_queries.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "base/clock.h"
#include "base/state_resets.h"
#include "config/config.h"
#include "navigation/wall_list.h"

namespace corvel::navigation {

bool is_wall(int x, int y) {
    const auto& m = detail::current_model();
    if (!m->proven->empty() && m->proven->count(TilePos{x, y})) return false;
    return m->walls->hit(x, y);
}

// ---- Proven-walkable tiles ------------------------------------------------------------------------

void note_proven_walkable(int x, int y) {
    const TilePos t{x, y};
    note_proven_walkable_tiles(std::span<const TilePos>(&t, 1));
}

void note_proven_walkable_tiles(std::span<const TilePos> tiles) {
    const auto& now = *detail::current_model()->proven;
    if (std::all_of(tiles.begin(), tiles.end(), [&](const TilePos& t) { return now.count(t) != 0; })) return;
    // The newest set grows its store in place: the cost of one change does not depend on how many tiles
    // are proven already, and readers of the older set keep seeing exactly that set.
    detail::publish([&](detail::ModelDraft& d) { d.proven = d.proven->with(tiles); });
}

void forget_proven_walkable() {
    detail::publish([](detail::ModelDraft& d) { d.proven = std::make_shared<const ProvenSet>(); });
}

void discard_proven_walkable(int x, int y) {
    detail::publish([&](detail::ModelDraft& d) {
        if (!d.proven->count(TilePos{x, y})) return;
        d.proven = d.proven->without(TilePos{x, y});
    });
}

std::vector<TilePos> proven_walkable() { return detail::current_model()->proven->tiles(); }

bool is_proven_walkable(int x, int y) { return detail::current_model()->proven->count(TilePos{x, y}) != 0; }

// ---- Remembered obstacles -------------------------------------------------------------------------

namespace {

struct Obstacles {
    std::mutex mu;  // also held across a seam scan, so no entry vanishes under it
    std::unordered_map<TilePos, double, TilePosHash> expiry;
};

Obstacles& obstacles() {
    static Obstacles& o = *new Obstacles();
    return o;
}

// Caller holds the obstacle lock.
void infer_locked(Obstacles& o, const ProvenSet& proven, const std::vector<TilePos>& tiles, double exp) {
    const double now = clock::monotonic();
    for (const TilePos& t : tiles) {
        for (int line = 0; line < 2; ++line) {  // the column first, then the row
            const bool column = line == 0;
            const int own = column ? t.y : t.x;
            std::vector<int> values;
            for (const auto& [tile, until] : o.expiry) {
                if (until <= now) continue;
                if (column ? tile.x != t.x : tile.y != t.y) continue;
                int other = column ? tile.y : tile.x;
                if (std::abs(static_cast<long long>(other) - own) <= SEAM_SPAN) values.push_back(other);
            }
            if (static_cast<int>(values.size()) < SEAM_MIN) continue;
            auto [lo, hi] = std::minmax_element(values.begin(), values.end());
            for (long long v = *lo; v <= *hi; ++v) {
                TilePos fill = column ? TilePos{t.x, static_cast<int>(v)} : TilePos{static_cast<int>(v), t.y};
                if (proven.count(fill)) continue;
                o.expiry.try_emplace(fill, exp);
            }
        }
    }
}

}  // namespace

bool c_seam() {
    try {
        return config::get_bool("infer_blocked_seams", false);
    } catch (const std::exception&) {  // settings that cannot be read mean the inference stays off
        return false;
    }
}

void note_recent_blocked(const std::vector<TilePos>& tiles) {
    const double exp = clock::monotonic() + RECENT_OBSTACLE_TTL;
    auto model = detail::current_model();
    const bool seam = c_seam();
    Obstacles& o = obstacles();
    std::lock_guard g(o.mu);
    for (const TilePos& t : tiles) {
        if (model->proven->count(t)) continue;
        o.expiry[t] = exp;
    }
    if (seam) infer_locked(o, *model->proven, tiles, exp);
}

void infer_blocked_seam(const std::vector<TilePos>& tiles, double exp) {
    auto model = detail::current_model();
    Obstacles& o = obstacles();
    std::lock_guard g(o.mu);
    infer_locked(o, *model->proven, tiles, exp);
}

bool recent_blocked(int x, int y) {
    Obstacles& o = obstacles();
    std::lock_guard g(o.mu);
    auto it = o.expiry.find(TilePos{x, y});
    if (it == o.expiry.end()) return false;
    if (it->second < clock::monotonic()) {
        o.expiry.erase(it);
        return false;
    }
    return true;
}

int forget_recent_obstacles_near(int cx, int cy, int radius) {
    Obstacles& o = obstacles();
    std::lock_guard g(o.mu);
    int removed = 0;
    for (auto it = o.expiry.begin(); it != o.expiry.end();) {
        long long dx = std::llabs(static_cast<long long>(it->first.x) - cx);
        long long dy = std::llabs(static_cast<long long>(it->first.y) - cy);
        if (std::max(dx, dy) <= radius) {
            it = o.expiry.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

void forget_recent_obstacle(int x, int y) {
    Obstacles& o = obstacles();
    std::lock_guard g(o.mu);
    o.expiry.erase(TilePos{x, y});
}

void clear_recent_obstacles() {
    Obstacles& o = obstacles();
    std::lock_guard g(o.mu);
    o.expiry.clear();
}

std::vector<std::pair<TilePos, double>> recent_obstacles() {
    Obstacles& o = obstacles();
    std::lock_guard g(o.mu);
    return {o.expiry.begin(), o.expiry.end()};
}

CORVEL_STATE_RESETS("navigation", nullptr, forget_proven_walkable)

}  // namespace corvel::navigation
