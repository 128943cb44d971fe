#include "navigation/unreachable.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/console.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "navigation/position.h"
#include "navigation/wall_queries.h"
#include "shared_state/shared_state.h"

namespace corvel::navigation {

namespace {

// Each single operation on the table is atomic under its own lock; the read and the write of one
// count are two operations, as the walker only ever counts from its own thread.
struct Table {
    std::mutex mu;
    std::vector<UnreachableEntry> entries;  // first entry first
};

Table& table() {
    static Table& t = *new Table();
    return t;
}

std::string map_now() {
    auto& f = shared_state::position();
    std::lock_guard g(shared_state::info_lock);
    return f.map_name;
}

auto find_entry(std::vector<UnreachableEntry>& v, const std::string& map, int x, int y) {
    return std::find_if(v.begin(), v.end(),
                        [&](const UnreachableEntry& e) { return e.x == x && e.y == y && e.map == map; });
}

}  // namespace

void note_unreachable(int x, int y) {
    const std::string map = map_now();
    Table& t = table();
    std::lock_guard g(t.mu);
    auto it = find_entry(t.entries, map, x, y);
    if (it != t.entries.end()) {
        ++it->count;
    } else {
        t.entries.push_back({map, x, y, 1});
    }
    if (t.entries.size() > UNREACHABLE_KEEP)
        t.entries.erase(t.entries.begin(), t.entries.begin() + static_cast<std::ptrdiff_t>(UNREACHABLE_TRIM));
}

void note_reached(int x, int y) {
    const std::string map = map_now();
    Table& t = table();
    std::lock_guard g(t.mu);
    auto it = find_entry(t.entries, map, x, y);
    if (it != t.entries.end()) t.entries.erase(it);
}

int unreachable_count(const std::string& map, int x, int y) {
    Table& t = table();
    std::lock_guard g(t.mu);
    auto it = find_entry(t.entries, map, x, y);
    return it == t.entries.end() ? 0 : it->count;
}

std::optional<TilePos> substitute_for(int x, int y, std::string_view x_text, std::string_view y_text) {
    std::string map;
    int cx = 0, cy = 0;
    {
        auto& f = shared_state::position();
        std::lock_guard g(shared_state::info_lock);
        map = f.map_name;
        cx = f.x.load();
        cy = f.y.load();
    }
    if (unreachable_count(map, x, y) < UNREACHABLE_AFTER) return std::nullopt;
    std::optional<TilePos> sub;
    try {
        sub = nearest_reachable(cx, cy, x, y);
    } catch (const std::exception&) {
        corvel::quiet_error_here("navigation", "find the nearest reachable tile for an unreachable goal");
        sub.reset();
    }
    if (!sub) return std::nullopt;
    console::print(fmt::format("[navigation] ({},{}) has failed {} times \u2014 walking to the nearest tile we can "
                               "actually stand on, ({},{})",
                               x_text, y_text, unreachable_count(map, x, y), sub->x, sub->y));
    return sub;
}

TilePos substitute_if_unreachable(int x, int y) {
    auto sub = substitute_for(x, y, std::to_string(x), std::to_string(y));
    return sub ? *sub : TilePos{x, y};
}

std::optional<TilePos> nearest_reachable(int from_x, int from_y, int x, int y, const TileSet* blocked, int radius) {
    const int rings = std::max(1, radius);
    std::vector<TilePos> cands;
    for (int r = 1; r <= rings; ++r) {
        cands.clear();
        for (int dx = -r; dx <= r; ++dx) {
            for (int dy = -r; dy <= r; ++dy) {
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                const long long tx = static_cast<long long>(x) + dx, ty = static_cast<long long>(y) + dy;
                if (tx <= 0 || ty <= 0) continue;
                if (is_wall(static_cast<int>(tx), static_cast<int>(ty))) continue;
                cands.push_back({static_cast<int>(tx), static_cast<int>(ty)});
            }
        }
        auto dist = [&](const TilePos& t) {
            return std::llabs(static_cast<long long>(t.x) - from_x) + std::llabs(static_cast<long long>(t.y) - from_y);
        };
        std::stable_sort(cands.begin(), cands.end(), [&](const TilePos& a, const TilePos& b) { return dist(a) < dist(b); });
        const std::size_t tries = std::min(cands.size(), RING_TRIES);
        for (std::size_t i = 0; i < tries; ++i) {
            const TilePos& c = cands[i];
            if (std::llabs(static_cast<long long>(c.x) - from_x) <= 1 &&
                std::llabs(static_cast<long long>(c.y) - from_y) <= 1)
                return c;
            if (!find_path(from_x, from_y, c.x, c.y, blocked).empty()) return c;
        }
    }
    return std::nullopt;
}

void reset_unreachable() {
    Table& t = table();
    std::lock_guard g(t.mu);
    t.entries.clear();
}

std::vector<UnreachableEntry> unreachable_entries() {
    Table& t = table();
    std::lock_guard g(t.mu);
    return t.entries;
}

CORVEL_STATE_RESETS("navigation", nullptr, reset_unreachable)

}  // namespace corvel::navigation
