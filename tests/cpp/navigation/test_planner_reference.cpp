// The flat-array planners against a plain transcription of their rules (hash maps, a lazy-deletion
// heap of (priority, turns, steps, push order, state) tuples, a hash-map breadth-first search) on
// random small maps with walls, refused tiles, temporary obstacles, avoid and gate tiles, hazards and
// small budgets: every route must be the same.
#include <map>
#include <queue>
#include <random>
#include <tuple>
#include <unordered_map>

#include "position_fixture.h"

namespace corvel::testing {

namespace {

using Route = std::vector<TilePos>;

struct St {
    int x, y, dx, dy;
    auto operator<=>(const St&) const = default;
};

Route reference_long_route(int tx, int ty, int sx, int sy, long long max_nodes, const nav::TileSet& closed = {}) {
    const TilePos start{sx, sy}, goal{tx, ty};
    if (start == goal) return {};
    auto box = nav::wall_bbox();
    if (!box) return {};
    auto in = [&](int x, int y) { return box->x0 <= x && x <= box->x1 && box->y0 <= y && y <= box->y1; };
    if (!in(tx, ty)) return {};
    std::map<std::pair<int, int>, std::optional<std::pair<int, int>>> pred;
    std::queue<std::pair<int, int>> q;
    pred[{sx, sy}] = std::nullopt;
    q.push({sx, sy});
    long long seen = 0;
    while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop();
        if (x == tx && y == ty) break;
        if (++seen > max_nodes) return {};
        for (auto [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}) {
            if (pred.count({nx, ny}) || !in(nx, ny) || nav::is_wall(nx, ny)) continue;
            if (!(nx == tx && ny == ty) && closed.count({nx, ny})) continue;
            pred[{nx, ny}] = std::pair{x, y};
            q.push({nx, ny});
        }
    }
    if (!pred.count({tx, ty})) return {};
    std::vector<std::pair<int, int>> route;
    for (std::optional<std::pair<int, int>> t = std::pair{tx, ty}; t; t = pred[*t]) route.push_back(*t);
    std::reverse(route.begin(), route.end());
    Route corners;
    for (std::size_t i = 1; i + 1 < route.size(); ++i) {
        auto in_step = std::pair{route[i].first - route[i - 1].first, route[i].second - route[i - 1].second};
        auto out_step = std::pair{route[i + 1].first - route[i].first, route[i + 1].second - route[i].second};
        if (in_step != out_step) corners.push_back({route[i].first, route[i].second});
    }
    corners.push_back(goal);
    return corners;
}

Route reference_astar(int sx, int sy, int tx, int ty, const nav::TileSet& temp, const std::vector<TilePos>& avoid_in,
                      const std::vector<TilePos>& gates, const std::vector<nav::TileRect>& hazards,
                      long long max_nodes, long long* expanded = nullptr) {
    if (nav::is_wall(tx, ty)) return {};
    nav::TileSet avoid(avoid_in.begin(), avoid_in.end());
    if (avoid.count({sx, sy})) avoid.clear();
    nav::TileSet gate_set(gates.begin(), gates.end());
    // The goal's own gate (its gate tiles joined side by side to it) is open to the plan.
    nav::TileSet goal_gate;
    if (gate_set.count({tx, ty}) && avoid.count({tx, ty})) {
        std::vector<TilePos> todo{{tx, ty}};
        while (!todo.empty()) {
            const TilePos t = todo.back();
            todo.pop_back();
            if (!gate_set.count(t) || !avoid.count(t) || !goal_gate.insert(t).second) continue;
            for (const TilePos n : {TilePos{t.x + 1, t.y}, TilePos{t.x - 1, t.y}, TilePos{t.x, t.y + 1}, TilePos{t.x, t.y - 1}})
                todo.push_back(n);
        }
    }
    int lo_x = 0, hi_x = 1500, lo_y = 0, hi_y = 1500;
    if (auto b = nav::wall_bbox()) {
        lo_x = std::max(0, std::min({b->x0, sx, tx}));
        hi_x = std::min(1500, std::max({b->x1, sx, tx}));
        lo_y = std::max(0, std::min({b->y0, sy, ty}));
        hi_y = std::min(1500, std::max({b->y1, sy, ty}));
    }
    std::vector<nav::TileRect> charged;
    for (const auto& r : hazards)
        if (!r.contains(sx, sy)) charged.push_back(r);
    auto h = [&](int x, int y) { return std::abs(tx - x) + std::abs(ty - y); };
    using E = std::tuple<long long, long long, long long, long long, St>;
    std::priority_queue<E, std::vector<E>, std::greater<E>> frontier;
    std::map<St, std::optional<St>> came_from;
    std::map<St, std::pair<long long, long long>> cost;
    std::set<St> settled;
    const St start{sx, sy, 0, 0};
    long long order = 0;
    frontier.push({0, 0, 0, 0, start});
    came_from[start] = std::nullopt;
    cost[start] = {0, 0};
    St best = start;
    int best_h = h(sx, sy);
    std::optional<St> goal;
    long long visited = 0;
    const int DX[4] = {0, 1, 0, -1}, DY[4] = {1, 0, -1, 0};
    while (!frontier.empty()) {
        St cur = std::get<4>(frontier.top());
        frontier.pop();
        if (settled.count(cur)) continue;
        settled.insert(cur);
        if (++visited > max_nodes) {
            // The long route keeps off what the walk found blocked: the temporary and the refused tiles.
            nav::TileSet closed = temp;
            for (const auto& [t, until] : nav::recent_obstacles())
                if (until >= clock::monotonic()) closed.insert(t);
            Route lr = reference_long_route(tx, ty, sx, sy, nav::LONG_ROUTE_MAX_NODES, closed);
            if (!lr.empty()) return lr;
            break;
        }
        if (cur.x == tx && cur.y == ty) {
            goal = cur;
            if (expanded) *expanded = visited;
            break;
        }
        if (h(cur.x, cur.y) < best_h) {
            best_h = h(cur.x, cur.y);
            best = cur;
        }
        for (int k = 0; k < 4; ++k) {
            const int nx = cur.x + DX[k], ny = cur.y + DY[k];
            if (nx < lo_x || nx > hi_x || ny < lo_y || ny > hi_y) continue;
            if (nav::is_wall(nx, ny) || temp.count({nx, ny})) continue;
            const bool is_target = nx == tx && ny == ty;
            if (!is_target && nav::recent_blocked(nx, ny)) continue;
            if (avoid.count({nx, ny}) && !goal_gate.count({nx, ny})) {
                if (gate_set.count({nx, ny})) {
                    if (!is_target && !(nx == sx && ny == sy)) continue;
                } else if (std::max(std::abs(nx - tx), std::abs(ny - ty)) > 2 &&
                           std::max(std::abs(nx - sx), std::abs(ny - sy)) > 2) {
                    continue;
                }
            }
            auto [os, ot] = cost[cur];
            long long ns = os + 1;
            for (const auto& r : charged)
                if (r.contains(nx, ny)) {
                    ns += nav::HAZARD_STEP_COST;
                    break;
                }
            const bool turned = !(cur.dx == 0 && cur.dy == 0) && (cur.dx != DX[k] || cur.dy != DY[k]);
            const long long nt = ot + (turned ? 1 : 0);
            const St n{nx, ny, DX[k], DY[k]};
            auto it = cost.find(n);
            if (it == cost.end() || std::pair{ns, nt} < it->second) {
                cost[n] = {ns, nt};
                ++order;
                frontier.push({ns + h(nx, ny), nt, ns, order, n});
                came_from[n] = cur;
            }
        }
    }
    St end = best;
    if (goal) {
        end = *goal;
    } else {
        while (avoid.count({end.x, end.y}) && !goal_gate.count({end.x, end.y}) && !(end.x == sx && end.y == sy)) {
            auto p = came_from[end];
            if (!p) return {};
            end = *p;
        }
    }
    if (end.x == sx && end.y == sy) return {};
    Route path{{sx, sy}};
    Route back;
    for (std::optional<St> s = end; s && !(s->x == sx && s->y == sy); s = came_from[*s]) back.push_back({s->x, s->y});
    path.insert(path.end(), back.rbegin(), back.rend());
    if (path.size() < 2) return {};
    Route turns;
    std::optional<std::pair<int, int>> prev;
    for (std::size_t i = 1; i < path.size(); ++i) {
        std::pair<int, int> d{path[i].x - path[i - 1].x, path[i].y - path[i - 1].y};
        if (prev && d != *prev) turns.push_back(path[i - 1]);
        prev = d;
    }
    turns.push_back(path.back());
    return turns;
}

class PlannerReferenceTest : public PositionTest {};

}  // namespace

TEST_F(PlannerReferenceTest, AStarMatchesTheRulesOnRandomMaps) {
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int reached = 0, partial = 0, budget = 0;
    for (int round = 0; round < 400; ++round) {
        nav::walls().clear();
        nav::clear_recent_obstacles();
        const int size = pick(8, 40);
        // Two corner walls keep the search box small, so an unreachable goal is settled quickly.
        std::vector<nav::WallRect> rects{{0, 0, 0, 0}, {size, size, size, size}};
        const int nrect = pick(0, size);
        for (int i = 0; i < nrect; ++i) {
            int x = pick(0, size), y = pick(0, size);
            rects.push_back({x, x + pick(0, 3), y, y + pick(0, 3)});
        }
        add_walls(rects);
        std::vector<TilePos> refused;
        for (int i = pick(0, 4); i > 0; --i) refused.push_back({pick(0, size), pick(0, size)});
        nav::note_recent_blocked(refused);
        nav::TileSet temp;
        for (int i = pick(0, 4); i > 0; --i) temp.insert({pick(0, size), pick(0, size)});
        avoid_.clear();
        gates_.clear();
        for (int i = pick(0, 6); i > 0; --i) {
            TilePos t{pick(0, size), pick(0, size)};
            avoid_.push_back(t);
            if (pick(0, 2) == 0) gates_.push_back(t);
        }
        hazards_.clear();
        for (int i = pick(0, 2); i > 0; --i) {
            int x = pick(0, size), y = pick(0, size);
            hazards_.push_back({x, x + pick(0, 6), y, y + pick(0, 6)});
        }
        const int sx = pick(0, size), sy = pick(0, size), tx = pick(0, size), ty = pick(0, size);
        const long long max_nodes = pick(0, 3) == 0 ? pick(1, 60) : nav::ASTAR_MAX_NODES;
        const Route want = reference_astar(sx, sy, tx, ty, temp, avoid_, gates_, hazards_, max_nodes);
        const Route got = nav::find_path_with_budget(sx, sy, tx, ty, &temp, true, max_nodes);
        ASSERT_EQ(got, want) << "round " << round << " from (" << sx << "," << sy << ") to (" << tx << "," << ty
                             << ") budget " << max_nodes;
        const auto stats = nav::last_plan_stats();
        reached += stats.reached_goal;
        budget += stats.budget_exhausted;
        partial += !stats.reached_goal && !stats.budget_exhausted;
    }
    // The table must have exercised every ending.
    EXPECT_GT(reached, 50);
    EXPECT_GT(partial, 20);
    EXPECT_GT(budget, 20);
}

TEST_F(PlannerReferenceTest, StraightAndOneTurnGoalsMatchTheRulesWithTheirExpansionCount) {
    // Sparse walls, so that many goals lie at the end of a clear straight or one-turn route, where the
    // planner answers from the ground between the ends; the route and the count of settled states must
    // be the search's, and a budget one short of that count must end the plan as the search does.
    std::mt19937 rng(424242);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int direct = 0, searched = 0;
    for (int round = 0; round < 500; ++round) {
        nav::walls().clear();
        nav::clear_recent_obstacles();
        const int size = pick(3, 90);  // past 64 tiles, rows span raster words
        std::vector<nav::WallRect> rects{{0, 0, 0, 0}, {size, size, size, size}};
        for (int i = pick(0, round % 2 ? size / 3 : size); i > 0; --i) {
            int x = pick(0, size), y = pick(0, size);
            rects.push_back({x, x + pick(0, 2), y, y + pick(0, 2)});
        }
        add_walls(rects);
        nav::TileSet temp;
        if (pick(0, 9) == 0) temp.insert({pick(0, size), pick(0, size)});
        if (pick(0, 9) == 0) nav::note_recent_blocked({{pick(0, size), pick(0, size)}});
        avoid_.clear();
        gates_.clear();
        hazards_.clear();
        if (pick(0, 9) == 0) avoid_.push_back({pick(0, size), pick(0, size)});
        if (pick(0, 9) == 0) {
            int x = pick(0, size), y = pick(0, size);
            hazards_.push_back({x, x + pick(0, 3), y, y + pick(0, 3)});
        }
        int sx = pick(0, size), sy = pick(0, size), tx = pick(0, size), ty = pick(0, size);
        if (pick(0, 4) == 0) tx = sx;  // along one line
        long long want_expanded = -1;
        const Route want = reference_astar(sx, sy, tx, ty, temp, avoid_, gates_, hazards_, nav::ASTAR_MAX_NODES,
                                           &want_expanded);
        const Route got = nav::find_path_with_budget(sx, sy, tx, ty, &temp, true, nav::ASTAR_MAX_NODES);
        const std::string where = "round " + std::to_string(round) + " from (" + std::to_string(sx) + "," +
                                  std::to_string(sy) + ") to (" + std::to_string(tx) + "," + std::to_string(ty) + ")";
        ASSERT_EQ(got, want) << where;
        const auto stats = nav::last_plan_stats();
        if (!stats.reached_goal) continue;
        ASSERT_EQ(stats.nodes_expanded, want_expanded) << where;
        (stats.direct ? direct : searched) += 1;
        const Route searched_route = nav::find_path_with_budget(sx, sy, tx, ty, &temp, true, nav::ASTAR_MAX_NODES, false);
        ASSERT_EQ(searched_route, want) << where;
        ASSERT_EQ(nav::last_plan_stats().nodes_expanded, want_expanded) << where;
        // At exactly the count the goal is still reached; one short of it, the budget runs out first.
        ASSERT_EQ(nav::find_path_with_budget(sx, sy, tx, ty, &temp, true, want_expanded), want) << where;
        ASSERT_TRUE(nav::last_plan_stats().reached_goal) << where;
        if (want_expanded > 1) {
            const Route short_of = reference_astar(sx, sy, tx, ty, temp, avoid_, gates_, hazards_, want_expanded - 1);
            ASSERT_EQ(nav::find_path_with_budget(sx, sy, tx, ty, &temp, true, want_expanded - 1), short_of) << where;
            ASSERT_TRUE(nav::last_plan_stats().budget_exhausted) << where;
        }
    }
    EXPECT_GT(direct, 100) << searched;
    EXPECT_GT(searched, 100) << direct;
}

TEST_F(PlannerReferenceTest, GoalsFarOutsideTheBoxMatchTheRulesToo) {
    // A goal thousands of tiles away uses the general frontier; small budgets keep the plans short.
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 60; ++round) {
        nav::walls().clear();
        std::vector<nav::WallRect> rects{{0, 0, 0, 0}, {30, 30, 30, 30}};
        for (int i = pick(0, 30); i > 0; --i) {
            int x = pick(0, 30), y = pick(0, 30);
            rects.push_back({x, x + pick(0, 3), y, y + pick(0, 3)});
        }
        add_walls(rects);
        const int sx = pick(0, 30), sy = pick(0, 30);
        const int tx = pick(0, 1) ? pick(4000, 9000) : pick(-9000, -4000), ty = pick(-50, 50);
        const long long max_nodes = pick(1, 300);
        const Route want = reference_astar(sx, sy, tx, ty, {}, {}, {}, {}, max_nodes);
        ASSERT_EQ(nav::find_path_with_budget(sx, sy, tx, ty, nullptr, true, max_nodes), want) << "round " << round;
    }
}

TEST_F(PlannerReferenceTest, LongRouteMatchesTheRulesOnRandomMaps) {
    std::mt19937 rng(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int found = 0;
    for (int round = 0; round < 300; ++round) {
        nav::walls().clear();
        const int size = pick(5, 50);
        std::vector<nav::WallRect> rects{{0, 0, 0, 0}, {size, size, size, size}};
        for (int i = pick(0, size * 2); i > 0; --i) {
            int x = pick(0, size), y = pick(0, size);
            rects.push_back({x, x + pick(0, 4), y, y + pick(0, 1)});
        }
        add_walls(rects);
        const int sx = pick(-2, size + 2), sy = pick(-2, size + 2), tx = pick(-1, size + 1), ty = pick(-1, size + 1);
        const long long max_nodes = pick(0, 4) == 0 ? pick(0, 200) : nav::LONG_ROUTE_MAX_NODES;
        const Route want = reference_long_route(tx, ty, sx, sy, max_nodes);
        ASSERT_EQ(nav::plan_long_route(tx, ty, sx, sy, max_nodes), want) << "round " << round;
        found += !want.empty();
    }
    EXPECT_GT(found, 50);
}

}  // namespace corvel::testing
