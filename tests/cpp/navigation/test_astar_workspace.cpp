// The planner's memory and its routes on whole maps: route lengths against a plain breadth-first
// search on a table of generated maps (open field, maze, random obstacles, comb), and the workspace it
// keeps between plans: given back after a plan on a much larger map, and one left behind however many
// threads planned at once.
#include <algorithm>
#include <atomic>
#include <deque>
#include <random>
#include <thread>

#include "position_fixture.h"

namespace corvel::testing {

namespace {

using Route = std::vector<TilePos>;

struct Grid {
    int size = 0;
    std::vector<std::uint8_t> blocked;
    bool at(int x, int y) const { return blocked[static_cast<std::size_t>(y) * size + x] != 0; }
    void set(int x, int y, bool b) { blocked[static_cast<std::size_t>(y) * size + x] = b ? 1 : 0; }
    std::vector<nav::WallRect> rects() const {
        std::vector<nav::WallRect> out;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size;) {
                if (!at(x, y)) {
                    ++x;
                    continue;
                }
                int e = x;
                while (e + 1 < size && at(e + 1, y)) ++e;
                out.push_back({x, e, y, y});
                x = e + 1;
            }
        return out;
    }
};

enum class Kind { open, maze, obstacles, comb };

Grid make_grid(Kind kind, int size, unsigned seed) {
    Grid g;
    g.size = size;
    g.blocked.assign(static_cast<std::size_t>(size) * size, 0);
    std::mt19937 rng(seed);
    if (kind == Kind::obstacles) {
        std::bernoulli_distribution hit(0.3);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) g.set(x, y, hit(rng));
    } else if (kind == Kind::comb) {
        for (int x = 3; x < size - 1; x += 4)
            for (int y = 0; y < size; ++y) g.set(x, y, (x / 4) % 2 ? y > 1 : y < size - 2);
    } else if (kind == Kind::maze) {
        std::fill(g.blocked.begin(), g.blocked.end(), 1);
        const int cells = (size - 1) / 2;
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(cells) * cells, 0);
        std::vector<std::pair<int, int>> stack{{0, 0}};
        seen[0] = 1;
        g.set(1, 1, false);
        const int DX[4] = {1, -1, 0, 0}, DY[4] = {0, 0, 1, -1};
        while (!stack.empty()) {
            auto [cx, cy] = stack.back();
            int options[4], n = 0;
            for (int k = 0; k < 4; ++k) {
                const int nx = cx + DX[k], ny = cy + DY[k];
                if (nx >= 0 && ny >= 0 && nx < cells && ny < cells && !seen[static_cast<std::size_t>(ny) * cells + nx])
                    options[n++] = k;
            }
            if (n == 0) {
                stack.pop_back();
                continue;
            }
            const int k = options[std::uniform_int_distribution<int>(0, n - 1)(rng)];
            const int nx = cx + DX[k], ny = cy + DY[k];
            seen[static_cast<std::size_t>(ny) * cells + nx] = 1;
            g.set(2 * cx + 1 + DX[k], 2 * cy + 1 + DY[k], false);
            g.set(2 * nx + 1, 2 * ny + 1, false);
            stack.push_back({nx, ny});
        }
    }
    for (int i = 0; i < size; ++i) {  // the frame keeps every route inside the map
        g.set(i, 0, true);
        g.set(i, size - 1, true);
        g.set(0, i, true);
        g.set(size - 1, i, true);
    }
    return g;
}

// Breadth-first distances from a tile over the open tiles (-1: not reached).
std::vector<int> distances_from(const Grid& g, TilePos s) {
    std::vector<int> d(g.blocked.size(), -1);
    std::deque<TilePos> q{s};
    d[static_cast<std::size_t>(s.y) * g.size + s.x] = 0;
    while (!q.empty()) {
        const TilePos t = q.front();
        q.pop_front();
        const int DX[4] = {1, -1, 0, 0}, DY[4] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k) {
            const int x = t.x + DX[k], y = t.y + DY[k];
            const std::size_t i = static_cast<std::size_t>(y) * g.size + x;
            if (x < 0 || y < 0 || x >= g.size || y >= g.size || g.at(x, y) || d[i] >= 0) continue;
            d[i] = d[static_cast<std::size_t>(t.y) * g.size + t.x] + 1;
            q.push_back({x, y});
        }
    }
    return d;
}

// The walked length of a turn-point route, failing when a leg is not straight or crosses a wall.
int walked_length(const Grid& g, TilePos from, const Route& corners) {
    int n = 0;
    for (const TilePos& c : corners) {
        EXPECT_TRUE(c.x == from.x || c.y == from.y) << "leg (" << from.x << "," << from.y << ")-(" << c.x << ","
                                                    << c.y << ") is not straight";
        while (from != c) {
            from.x += (c.x > from.x) - (c.x < from.x);
            from.y += (c.y > from.y) - (c.y < from.y);
            EXPECT_FALSE(g.at(from.x, from.y)) << "route crosses the wall at (" << from.x << "," << from.y << ")";
            ++n;
        }
    }
    return n;
}

class PlannerMapsTest : public PositionTest {
protected:
    void load(const Grid& g) {
        nav::walls().clear();
        add_walls(g.rects());
    }
    static void frame(int size) {
        add_walls({{0, size, 0, 0}, {0, size, size, size}, {0, 0, 0, size}, {size, size, 0, size}});
    }
};

}  // namespace

TEST_F(PlannerMapsTest, RouteLengthsMatchAPlainBreadthFirstSearchOnWholeMaps) {
    struct Case {
        const char* name;
        Kind kind;
        int size;
    };
    const std::vector<Case> cases = {
        {"open field", Kind::open, 160}, {"maze", Kind::maze, 161},
        {"random obstacles", Kind::obstacles, 140}, {"comb", Kind::comb, 120},
    };
    for (const auto& c : cases) {
        const Grid g = make_grid(c.kind, c.size, 7);
        load(g);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> coord(1, c.size - 2);
        auto open_tile = [&] {
            for (;;) {
                const TilePos t{coord(rng), coord(rng)};
                if (!g.at(t.x, t.y)) return t;
            }
        };
        int compared = 0;
        for (int round = 0; round < 30; ++round) {
            const TilePos a = open_tile(), b = open_tile();
            const int want = distances_from(g, a)[static_cast<std::size_t>(b.y) * g.size + b.x];
            if (want <= 0) continue;  // walled off (random obstacles), or the start itself
            const Route r = nav::find_path(a.x, a.y, b.x, b.y);
            const auto stats = nav::last_plan_stats();
            ASSERT_TRUE(stats.reached_goal || stats.long_route_used) << c.name;
            ASSERT_FALSE(r.empty()) << c.name;
            EXPECT_EQ(r.back(), b) << c.name;
            EXPECT_EQ(walked_length(g, a, r), want)
                << c.name << " from (" << a.x << "," << a.y << ") to (" << b.x << "," << b.y << ")";
            ++compared;
        }
        EXPECT_GT(compared, 20) << c.name;
    }
}

TEST_F(PlannerMapsTest, WorkspaceIsGivenBackAfterAPlanOnAMuchLargerMap) {
    frame(1500);
    const Route far = nav::find_path(10, 10, 1400, 1400);
    EXPECT_TRUE(nav::last_plan_stats().budget_exhausted);
    ASSERT_FALSE(far.empty());
    const std::size_t big = nav::planner_kept_bytes();
    EXPECT_GT(big, std::size_t{4} << 20);

    // Plans on a small map: a few keep what the large one left (plans of mixed sizes must not make the
    // workspace shrink and grow in turn); after a short run of them it is given back.
    nav::walls().clear();
    frame(60);
    EXPECT_EQ(nav::find_path(5, 5, 50, 5), (Route{{50, 5}}));
    EXPECT_EQ(nav::planner_kept_bytes(), big);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(nav::find_path(5, 5 + i, 50, 5 + i), (Route{{50, 5 + i}}));
    const std::size_t small = nav::planner_kept_bytes();
    EXPECT_LT(small, std::size_t{1} << 20);
    EXPECT_LT(small * 8, big);

    // The next large plan grows it again and routes as before.
    nav::walls().clear();
    frame(1500);
    EXPECT_EQ(nav::find_path(10, 10, 1400, 1400), far);
    EXPECT_GT(nav::planner_kept_bytes(), std::size_t{4} << 20);
}

TEST_F(PlannerMapsTest, PlansOnManyThreadsAtOnceLeaveOneWorkspaceBehind) {
    frame(400);
    // Any avoid tile makes a plan ask for the gate tiles, with its workspace in hand; one between the ends
    // also makes it search.
    avoid_ = {{100, 60}};
    // A run of this one plan leaves the kept workspace cut to its size, whatever ran before.
    for (int i = 0; i < 17; ++i) (void)nav::find_path(10, 10, 200, 150);
    const Route alone = nav::find_path(10, 10, 200, 150);
    ASSERT_FALSE(alone.empty());
    const std::size_t raster = nav::last_plan_stats().workspace_bytes - nav::planner_kept_bytes();

    constexpr int THREADS = 3;
    std::atomic<int> inside{0};
    std::atomic<bool> gave_up{false};
    auto seam = nav::portal_tiles_hook().install([&](const std::string&) {
        ++inside;
        // Hold every plan here until all of them hold a workspace at once (a guard against a hang only).
        for (long spins = 0; inside.load() < THREADS; ++spins) {
            if (spins > 200'000'000) {
                gave_up = true;
                break;
            }
            std::this_thread::yield();
        }
        return std::vector<TilePos>{};
    });
    std::vector<Route> routes(THREADS);
    std::vector<std::size_t> used(THREADS);  // each plan's workspace (and the shared raster)
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            routes[i] = nav::find_path(10, 10, 200, 150);
            used[i] = nav::last_plan_stats().workspace_bytes;
        });
    for (auto& t : threads) t.join();
    ASSERT_FALSE(gave_up.load());
    EXPECT_EQ(inside.load(), THREADS);
    for (const Route& r : routes) EXPECT_EQ(r, alone);
    // Three workspaces were in use at once; what stays is one of them, not two.
    std::sort(used.begin(), used.end());
    const std::size_t kept = nav::planner_kept_bytes();
    EXPECT_GT(kept, 0u);
    ASSERT_FALSE(used.empty());
    EXPECT_LE(kept + raster, used.back());
    ASSERT_GE(used.size(), 2u);
    EXPECT_LT(kept + 2 * raster, used[0] + used[1]);
}

TEST_F(PlannerMapsTest, APlanThatEndsWhileAnotherRunsKeepsNoWorkspace) {
    frame(400);
    avoid_ = {{100, 60}};  // every plan asks for the gate tiles with its workspace in hand
    (void)nav::find_path(10, 10, 200, 150);
    ASSERT_GT(nav::planner_kept_bytes(), 0u);

    // The first plan to ask is held there until the second plan has ended.
    std::atomic<int> asked{0};
    std::atomic<bool> second_done{false}, gave_up{false};
    auto seam = nav::portal_tiles_hook().install([&](const std::string&) {
        if (asked++ == 0)
            for (long spins = 0; !second_done.load(); ++spins) {
                if (spins > 200'000'000) {  // a guard against a hang only
                    gave_up = true;
                    break;
                }
                std::this_thread::yield();
            }
        return std::vector<TilePos>{};
    });
    Route held;
    std::thread first([&] { held = nav::find_path(10, 10, 200, 150); });
    while (asked.load() == 0) std::this_thread::yield();
    const Route second = nav::find_path(10, 10, 200, 150);
    const std::size_t kept_while_running = nav::planner_kept_bytes();
    second_done = true;
    first.join();
    ASSERT_FALSE(gave_up.load());
    EXPECT_EQ(held, second);
    EXPECT_EQ(kept_while_running, 0u) << "an idle workspace beside a running plan's";
    EXPECT_GT(nav::planner_kept_bytes(), 0u) << "the last plan to end keeps its workspace";
}

}  // namespace corvel::testing
