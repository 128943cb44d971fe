#include "patrol/explorer_rules.h"

#include <algorithm>
#include <tuple>

namespace corvel::patrol {

namespace {

long long floor_div(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::vector<ExplorerRun> line_runs(int lo, int hi, const std::function<bool(int v)>& fresh, int bridge) {
    std::vector<ExplorerRun> out;
    auto keep = [&](int a, int b) {
        if (static_cast<long long>(b) - a + 1 >= EXPLORER_MIN_RUN) out.push_back({a, b});
    };
    bool open = false;
    int a = 0, gap = 0;
    for (int v = lo; v <= hi; ++v) {
        if (fresh(v)) {
            if (!open) {
                open = true;
                a = v;
            }
            gap = 0;
        } else if (open && ++gap > bridge) {
            keep(a, v - gap);
            open = false;
            gap = 0;
        }
        if (v == hi) break;  // hi may be INT_MAX
    }
    if (open) keep(a, hi);
    return out;
}

std::vector<int> hop_targets(int from, int to, int hop) {
    std::vector<int> out;
    const long long dir = to >= from ? 1 : -1;
    const long long h = std::max(1, hop);
    for (long long v = from; (v - to) * dir < 0;) {
        v = dir > 0 ? std::min<long long>(to, v + h) : std::max<long long>(to, v - h);
        out.push_back(static_cast<int>(v));
    }
    return out;
}

bool enter_from_high(int cur, int a, int b) {
    return std::llabs(static_cast<long long>(cur) - b) < std::llabs(static_cast<long long>(cur) - a);
}

int mop_spacing(int step) { return std::max(2, step / 2); }

std::vector<PocketCluster> unknown_clusters(const TileRect& bounds, const TileHashSet& explored,
                                            const TileHashSet& avoid, const std::function<bool(int x, int y)>& is_wall,
                                            long long min_size) {
    if (bounds.x1 < bounds.x0 || bounds.y1 < bounds.y0) return {};
    const long long w = static_cast<long long>(bounds.x1) - bounds.x0 + 1;
    const long long h = static_cast<long long>(bounds.y1) - bounds.y0 + 1;
    auto index = [&](long long x, long long y) { return (y - bounds.y0) * w + (x - bounds.x0); };

    // 0: not fresh; 1: fresh, not reached yet; 2: fresh and pushed.
    enum : std::uint8_t { NOT_FRESH = 0, FRESH = 1, SEEN = 2 };
    std::vector<std::uint8_t> grid(static_cast<std::size_t>(w * h), FRESH);
    for (const auto& t : explored)
        if (bounds.contains(t.x, t.y)) grid[index(t.x, t.y)] = NOT_FRESH;
    for (long long y = bounds.y0; y <= bounds.y1; ++y)
        for (long long x = bounds.x0; x <= bounds.x1; ++x) {
            auto& g = grid[index(x, y)];
            if (g == FRESH && is_wall(static_cast<int>(x), static_cast<int>(y))) g = NOT_FRESH;
        }
    for (const auto& t : avoid)
        if (bounds.contains(t.x, t.y)) grid[index(t.x, t.y)] = NOT_FRESH;

    std::vector<PocketCluster> out;
    std::vector<std::pair<int, int>> stack;
    for (long long sy = bounds.y0; sy <= bounds.y1; ++sy)
        for (long long sx = bounds.x0; sx <= bounds.x1; ++sx) {
            if (grid[index(sx, sy)] != FRESH) continue;
            grid[index(sx, sy)] = SEEN;
            stack.assign(1, {static_cast<int>(sx), static_cast<int>(sy)});
            long long size = 0, sum_x = 0, sum_y = 0;
            TileRect box{static_cast<int>(sx), static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sy)};
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                ++size;
                sum_x += x;
                sum_y += y;
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x);
                box.y0 = std::min(box.y0, y);
                box.y1 = std::max(box.y1, y);
                const std::pair<long long, long long> next[4] = {{x + 1LL, y}, {x - 1LL, y}, {x, y + 1LL}, {x, y - 1LL}};
                for (const auto& [nx, ny] : next) {
                    if (nx < bounds.x0 || nx > bounds.x1 || ny < bounds.y0 || ny > bounds.y1) continue;
                    auto& g = grid[index(nx, ny)];
                    if (g != FRESH) continue;
                    g = SEEN;
                    stack.emplace_back(static_cast<int>(nx), static_cast<int>(ny));
                }
            }
            if (size >= min_size)
                out.push_back({size,
                               TilePos{static_cast<int>(floor_div(sum_x, size)), static_cast<int>(floor_div(sum_y, size))},
                               box});
        }
    auto key = [](const PocketCluster& c) {
        return std::make_tuple(c.size, c.centre.x, c.centre.y, c.box.x0, c.box.x1, c.box.y0, c.box.y1);
    };
    std::stable_sort(out.begin(), out.end(), [&](const auto& l, const auto& r) { return key(l) > key(r); });
    return out;
}

}  // namespace corvel::patrol
