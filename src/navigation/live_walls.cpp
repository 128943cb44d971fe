#include "navigation/live_walls.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <unordered_set>

#include "navigation/wall_list.h"
#include "navigation/wall_queries.h"

namespace corvel::navigation {

std::vector<WallRect> merge_rects(const std::vector<TilePos>& tiles) {
    std::unordered_set<TilePos, TilePosHash> remaining(tiles.begin(), tiles.end());
    std::vector<TilePos> order(remaining.begin(), remaining.end());
    std::sort(order.begin(), order.end(),
              [](const TilePos& a, const TilePos& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    std::vector<WallRect> out;
    for (const TilePos& t : order) {
        if (!remaining.count(t)) continue;
        const int x0 = t.x, y0 = t.y;
        int x1 = x0;
        while (x1 < INT_MAX && remaining.count(TilePos{x1 + 1, y0})) ++x1;
        int y1 = y0;
        for (;;) {
            if (y1 == INT_MAX) break;
            bool full = true;
            for (int xx = x0; full; ++xx) {
                full = remaining.count(TilePos{xx, y1 + 1}) != 0;
                if (xx == x1) break;
            }
            if (!full) break;
            ++y1;
        }
        for (int x = x0;; ++x) {
            for (int y = y0;; ++y) {
                remaining.erase(TilePos{x, y});
                if (y == y1) break;
            }
            if (x == x1) break;
        }
        out.push_back({x0, x1, y0, y1});
    }
    return out;
}

void lay_live_walls(const std::vector<WallRect>& rects) {
    if (rects.empty()) return;
    try {
        // Rectangles already on the list are skipped; one test-then-add for the whole batch, so a load
        // on another thread cannot slip in between the test and the append.
        if (std::all_of(rects.begin(), rects.end(), [](const WallRect& r) { return walls().contains(r); })) return;
        walls().update([&](std::vector<WallRect>& list) {
            std::unordered_set<WallRect, WallRectHash> present(list.begin(), list.end());
            for (const WallRect& r : rects)
                if (present.insert(r).second) list.push_back(r);
        });
    } catch (const std::exception&) {  // live walls are a best-effort layer that never logs; the next apply retries
    }
}

void clear_live_wall(int x, int y) {
    const TilePos t{x, y};
    clear_live_walls(std::span<const TilePos>(&t, 1));
}

void clear_live_walls(std::span<const TilePos> tiles) {
    if (tiles.empty()) return;
    try {
        const auto single = [](const TilePos& t) { return WallRect{t.x, t.x, t.y, t.y}; };
        // The membership test is a hash look-up; the list is copied only when a single-tile wall goes.
        const auto set = walls().snapshot();
        if (std::any_of(tiles.begin(), tiles.end(), [&](const TilePos& t) { return set->holds(single(t)); })) {
            walls().update([&](std::vector<WallRect>& list) {
                for (const TilePos& t : tiles) {
                    auto it = std::find(list.begin(), list.end(), single(t));
                    if (it != list.end()) list.erase(it);
                }
            });
        }
        // Another rectangle still covers a tile: standing there proves it walkable. One change for all.
        std::vector<TilePos> covered;
        for (const TilePos& t : tiles)
            if (is_wall(t.x, t.y)) covered.push_back(t);
        if (!covered.empty()) note_proven_walkable_tiles(covered);
    } catch (const std::exception&) {  // best effort and silent: the next sample on this tile clears it again
    }
}

}  // namespace corvel::navigation
