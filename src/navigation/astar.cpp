#include "navigation/astar.h"
#include "navigation/astar_direct.h"
#include "navigation/astar_workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "logger/logger.h"
#include "navigation/hooks.h"
#include "navigation/long_route.h"
#include "navigation/plan_grid.h"
#include "navigation/position.h"
#include "navigation/wall_queries.h"

namespace corvel::navigation {

namespace {

using namespace astar_detail;

// Step order of the search: (0, 1), (1, 0), (0, -1), (-1, 0); direction 4 is the start state's (0, 0).
constexpr int DX[4] = {0, 1, 0, -1};
constexpr int DY[4] = {1, 0, -1, 0};
constexpr std::uint8_t START_DIR = 4;
// The same steps between cells of one page.
constexpr std::uint32_t PAGE_STEP[4] = {static_cast<std::uint32_t>(CellPages::SIDE), 1u,
                                        static_cast<std::uint32_t>(-CellPages::SIDE), static_cast<std::uint32_t>(-1)};

// The frontier for the usual plan. Every key pushed is at least the key last taken out (a child's
// priority is never below its parent's; at equal priority its turns are never fewer and its steps
// more), so a radix heap serves it: a bucket per highest bit in which a key differs from the last key
// taken out. Buckets are arrays appended to at the back; an emptied bucket 0 is refilled from the
// lowest non-empty bucket, whose entries are moved front to back into the lower buckets, so entries
// with equal keys leave in push order.
//
// Entries come out in the order (priority, turns, steps, push order): the key is
// priority << 32 | turns << 12 | (4095 - distance left), and at equal priority fewer steps is more
// distance left. A state improved after it was pushed gets a new entry; the old one comes out later,
// once the state is settled, and is skipped.
class RadixFrontier {
public:
    RadixFrontier(std::array<RadixBucket, RADIX_BUCKETS>& buckets, std::array<std::size_t, RADIX_BUCKETS>& peak)
        : b_(buckets), peak_(peak) {
        for (RadixBucket& b : b_) {
            b.clear();
            if (b.capacity() < RADIX_BUCKET_MIN) b.reserve(RADIX_BUCKET_MIN);
        }
    }
    bool empty() const { return size_ == 0; }
    void push(std::uint64_t key, std::uint32_t state, std::uint32_t xy) {
        b_[bucket(key)].push_back({key, state, xy});
        ++size_;
    }
    RadixItem pop() {
        if (front_ == b_[0].size()) {
            empty_bucket(0);
            front_ = 0;
            std::size_t b = 1;
            while (b_[b].empty()) ++b;
            RadixBucket& from = b_[b];
            std::uint64_t lo = from.front().key;
            for (const RadixItem& e : from) lo = std::min(lo, e.key);
            last_ = lo;
            for (const RadixItem& e : from) b_[bucket(e.key)].push_back(e);  // always a lower bucket
            empty_bucket(b);
        }
        --size_;
        return b_[0][front_++];
    }

private:
    void empty_bucket(std::size_t b) {
        peak_[b] = std::max(peak_[b], b_[b].size());
        b_[b].clear();
    }
    std::size_t bucket(std::uint64_t key) const {
        const std::uint64_t diff = key ^ last_;
        return diff == 0 ? 0 : 64 - static_cast<std::size_t>(__builtin_clzll(diff));
    }

    std::array<RadixBucket, RADIX_BUCKETS>& b_;
    std::array<std::size_t, RADIX_BUCKETS>& peak_;
    std::uint64_t last_ = 0;
    std::size_t front_ = 0;  // entries of bucket 0 before this one have left
    std::size_t size_ = 0;
};

// The frontier for boxes whose distances do not fit the radix key (a goal far outside 0..1500): a
// binary heap on the full tuple.
class HeapFrontier {
public:
    using Item = HeapItem;
    explicit HeapFrontier(std::vector<Item, PageAllocator<Item>>& heap) : h_(heap) { h_.clear(); }
    bool empty() const { return h_.empty(); }
    void push(const Item& e) {
        h_.push_back(e);
        std::push_heap(h_.begin(), h_.end(), after);
    }
    Item pop() {
        std::pop_heap(h_.begin(), h_.end(), after);
        const Item e = h_.back();
        h_.pop_back();
        return e;
    }

private:
    static bool after(const Item& l, const Item& r) { return l.a > r.a || (l.a == r.a && l.b > r.b); }
    std::vector<Item, PageAllocator<Item>>& h_;
};

thread_local PlanStats t_stats;

long long chebyshev(long long ax, long long ay, long long bx, long long by) {
    return std::max(std::llabs(ax - bx), std::llabs(ay - by));
}

// Whether a tile of the rectangle between the ends (the start's own tile aside) is one this plan
// treats other than the walls say: a temporary obstacle, a refused tile (the goal may be one), an
// avoid tile, or a charged hazard tile.
bool plan_marks_between(TilePos start, TilePos goal, const TileSet* temp_obstacles,
                        const std::vector<std::pair<TilePos, double>>& recent, double now,
                        const std::vector<TilePos>& avoid, const std::optional<HazardCost>& hazard) {
    const TileRect between{std::min(start.x, goal.x), std::max(start.x, goal.x), std::min(start.y, goal.y),
                           std::max(start.y, goal.y)};
    auto inside = [&](const TilePos& t) { return between.contains(t.x, t.y) && t != start; };
    if (std::any_of(avoid.begin(), avoid.end(), inside)) return true;
    if (std::any_of(recent.begin(), recent.end(),
                    [&](const auto& r) { return r.second >= now && inside(r.first) && r.first != goal; }))
        return true;
    if (temp_obstacles && std::any_of(temp_obstacles->begin(), temp_obstacles->end(), inside)) return true;
    return hazard && std::any_of(hazard->rects.begin(), hazard->rects.end(),
                                 [&](const TileRect& r) { return r.overlaps(between); });
}

}  // namespace

std::optional<HazardCost> hazard_cost_fn(const std::string& map_name, std::optional<TilePos> start) {
    std::vector<TileRect> rects;
    try {
        rects = hazard_rects_hook()(map_name);
    } catch (const std::exception&) {
        corvel::quiet_error_here("navigation", "read the hazard rectangles for a plan");
        return std::nullopt;
    }
    if (start) {
        std::erase_if(rects, [&](const TileRect& r) { return r.contains(start->x, start->y); });
    }
    if (rects.empty()) return std::nullopt;
    return HazardCost{std::move(rects)};
}

PlanStats last_plan_stats() { return t_stats; }

std::size_t planner_kept_bytes() { return astar_detail::idle_bytes(); }

std::vector<TilePos> find_path(int start_x, int start_y, int target_x, int target_y, const TileSet* temp_obstacles,
                               bool avoid_exits) {
    return find_path_with_budget(start_x, start_y, target_x, target_y, temp_obstacles, avoid_exits, ASTAR_MAX_NODES);
}

std::vector<TilePos> find_path_with_budget(int sx, int sy, int tx, int ty, const TileSet* temp_obstacles,
                                           bool avoid_exits, long long max_nodes, bool allow_direct) {
    t_stats = PlanStats{};
    const std::shared_ptr<const PlanGrid> grid = plan_grid();
    if (grid->blocked(tx, ty)) return {};

    std::vector<TilePos> avoid_list;
    if (avoid_exits) {
        try {
            avoid_list = route_avoid_tiles_hook()();
        } catch (const std::exception&) {
            corvel::quiet_error_here("navigation", "read the route-avoid tiles for a plan");
            avoid_list.clear();
        }
    }
    if (!avoid_list.empty() && std::find(avoid_list.begin(), avoid_list.end(), TilePos{sx, sy}) != avoid_list.end()) {
        logger::log_every("navigation",
                          fmt::format("planning from ({},{}), which is itself a map-exit tile \u2014 ignoring "
                                      "exit-avoidance for this plan, otherwise every leg is refused",
                                      sx, sy),
                          "nav.sealed.escape", 30.0);
        avoid_list.clear();
    }

    // Search box: the walls' bounding box widened to both ends, within 0..1500.
    long long lo_x = 0, hi_x = PLAN_COORD_MAX, lo_y = 0, hi_y = PLAN_COORD_MAX;
    if (const auto& b = grid->bbox()) {
        lo_x = std::max<long long>(0, std::min({b->x0, sx, tx}));
        hi_x = std::min<long long>(PLAN_COORD_MAX, std::max({b->x1, sx, tx}));
        lo_y = std::max<long long>(0, std::min({b->y0, sy, ty}));
        hi_y = std::min<long long>(PLAN_COORD_MAX, std::max({b->y1, sy, ty}));
    }
    if (lo_x > hi_x || lo_y > hi_y) return {};  // the start cannot step anywhere
    const long long W = hi_x - lo_x + 1, H = hi_y - lo_y + 1;
    auto in_box = [&](long long x, long long y) { return x >= lo_x && x <= hi_x && y >= lo_y && y <= hi_y; };

    const std::string map_name = current_map();
    const std::optional<HazardCost> hazard = hazard_cost_fn(map_name, TilePos{sx, sy});
    const double now = clock::monotonic();
    const std::vector<std::pair<TilePos, double>> recent = recent_obstacles();

    // Over ground that only walls mark, a straight or one-turn goal needs no search.
    if (allow_direct && in_box(sx, sy) && in_box(tx, ty) &&
        !plan_marks_between({sx, sy}, {tx, ty}, temp_obstacles, recent, now, avoid_list, hazard)) {
        if (auto direct = direct_route(*grid, sx, sy, tx, ty); direct && direct->expanded <= max_nodes) {
            // Counted as a plan that needed no workspace, so a large one kept from before is still given back.
            { WorkLease lease; }
            t_stats.nodes_expanded = direct->expanded;
            t_stats.reached_goal = true;
            t_stats.direct = true;
            t_stats.workspace_bytes = idle_bytes() + grid->memory_bytes();
            return std::move(direct->corners);
        }
    }

    std::optional<WorkLease> lease;  // handed back early when the plan hands over to the long route
    lease.emplace();
    Work& w = **lease;
    CellPages& cells = w.cells;
    cells.begin(W, H);
    auto cell_of = [&](long long x, long long y) { return cells.index(x - lo_x, y - lo_y); };
    auto peek = [&](long long x, long long y) { return cells.peek(x - lo_x, y - lo_y); };
    const bool start_in_box = in_box(sx, sy);

    auto flag = [&](const TilePos& t, std::uint32_t bit) {
        if (in_box(t.x, t.y)) cells.at(cell_of(t.x, t.y)) |= bit;
    };
    if (temp_obstacles)
        for (const TilePos& t : *temp_obstacles) flag(t, T_TEMP);
    for (const auto& [t, until] : recent)
        if (until >= now) flag(t, T_RECENT);
    if (!avoid_list.empty()) {
        for (const TilePos& t : avoid_list) flag(t, T_AVOID);
        std::vector<TilePos> gates;
        try {
            gates = portal_tiles_hook()(map_name);
        } catch (const std::exception&) {
            corvel::quiet_error_here("navigation", "read the gate tiles for a plan");
            gates.clear();
        }
        for (const TilePos& t : gates)
            if (in_box(t.x, t.y) && (peek(t.x, t.y) & T_AVOID)) cells.at(cell_of(t.x, t.y)) |= T_GATE;
        // A plan to a gate may cross that gate's own tiles: its middle tile has no other neighbours.
        if (in_box(tx, ty) && (peek(tx, ty) & T_GATE)) {
            std::vector<TilePos> stack{{tx, ty}};
            while (!stack.empty()) {
                const TilePos t = stack.back();
                stack.pop_back();
                std::uint32_t& c = cells.at(cell_of(t.x, t.y));
                if (!(c & T_GATE)) continue;
                c &= ~(T_GATE | T_AVOID);
                for (int k = 0; k < 4; ++k) {
                    const long long nx = static_cast<long long>(t.x) + DX[k], ny = static_cast<long long>(t.y) + DY[k];
                    if (in_box(nx, ny) && (peek(nx, ny) & T_GATE))
                        stack.push_back({static_cast<int>(nx), static_cast<int>(ny)});
                }
            }
        }
    }

    // The verdict on entering a tile inside the box, worked out on first contact.
    auto open_tile = [&](long long x, long long y, std::uint32_t i) -> std::uint32_t {
        std::uint32_t c = cells.at(i);
        if (c & T_KNOWN) return c;
        bool open = true;
        const bool is_target = x == tx && y == ty;
        if ((c & T_TEMP) || grid->blocked(static_cast<int>(x), static_cast<int>(y))) {
            open = false;
        } else if ((c & T_RECENT) && !is_target) {
            open = false;
        } else if (c & T_AVOID) {
            if (c & T_GATE) {
                open = is_target || (x == sx && y == sy);
            } else {
                open = chebyshev(x, y, tx, ty) <= 2 || chebyshev(x, y, sx, sy) <= 2;
            }
        }
        c |= T_KNOWN;
        if (open) {
            c |= T_OPEN;
            if (hazard && (*hazard)(static_cast<int>(x), static_cast<int>(y))) c |= T_HAZARD;
        }
        cells.at(i) = c;
        return c;
    };

    auto heuristic = [&](long long x, long long y) -> std::uint64_t {
        return static_cast<std::uint64_t>(std::llabs(tx - x) + std::llabs(ty - y));
    };

    // Node 0 is the start tile (inside the box or not).
    auto pack_xy = [&](long long x, long long y) {
        return static_cast<std::uint32_t>((x - lo_x) | ((y - lo_y) << 16));
    };
    w.nodes.add();
    if (start_in_box) cells.at(cell_of(sx, sy)) |= 1u;
    // The start state is the one state without a word of its own.
    bool start_settled = false;
    auto cost_of = [](const Node& n, std::uint8_t d) -> std::uint64_t {
        return d == START_DIR ? 0 : state_cost(n.state[d]);
    };

    // Whether an earlier settled state of the same tile did at least as well on every step out of it:
    // the start, or one with at least one turn fewer (it has no more steps: the two share the distance
    // left, and states leave by priority). Its children were then recorded at costs this state cannot
    // beat, so expanding it would push nothing and change nothing; it still counts as settled. About
    // half the states of a map with scattered obstacles are such.
    auto outdone = [&](std::uint32_t node, const Node& n, std::uint8_t d, std::uint64_t cost) {
        if (d == START_DIR) return false;
        if (node == 0 && start_settled) return true;
        for (std::uint8_t e = 0; e < 4; ++e)
            if (e != d && state_settled(n.state[e]) && cost_turns(state_cost(n.state[e])) < cost_turns(cost)) return true;
        return false;
    };

    // A state with its tile: the tile is not kept in the node, so it goes along wherever a state does.
    struct Placed {
        std::uint32_t state;
        long long x, y;
    };
    Placed best{START_DIR, sx, sy};
    std::uint64_t best_h = heuristic(sx, sy);
    std::optional<std::uint32_t> goal_state;
    long long nodes_visited = 0;

    // The search proper, over either frontier.
    auto search = [&](auto& frontier, auto&& push) {
        std::uint32_t push_order = 0;
        push(frontier, 0, 0, 0, 0, START_DIR, 0);
        while (!frontier.empty()) {
            const auto entry = frontier.pop();  // a copy: pushes may move the bucket it is in
            const std::uint32_t cur = entry.state;
            const std::uint32_t cn = cur / 5;
            const std::uint8_t cd = static_cast<std::uint8_t>(cur % 5);
            Node& node = w.nodes[cn];
            if (cd == START_DIR) {
                if (start_settled) continue;
                start_settled = true;
            } else {
                if (state_settled(node.state[cd])) continue;  // an entry left behind by a better one
                node.state[cd] &= ~UNSETTLED;
            }
            ++nodes_visited;
            // Node 0 is the start's tile, which may lie outside the box.
            const long long cx = cn == 0 ? sx : lo_x + (entry.xy & 0xffffu);
            const long long cy = cn == 0 ? sy : lo_y + (entry.xy >> 16);

            if (nodes_visited > max_nodes) {
                t_stats.budget_exhausted = true;
                return;
            }
            if (cx == tx && cy == ty) {
                goal_state = cur;
                return;
            }
            const std::uint64_t h = heuristic(cx, cy);
            if (h < best_h) {
                best_h = h;
                best = {cur, cx, cy};
            }
            const std::uint64_t old_cost = cost_of(node, cd);
            if (outdone(cn, node, cd, old_cost)) continue;
            // A neighbour on the same page of cells is a fixed step away from this tile's cell.
            const bool here_in_box = cn != 0 || start_in_box;
            const std::uint32_t here = here_in_box ? cell_of(cx, cy) : 0;
            const long long px = (cx - lo_x) & (CellPages::SIDE - 1), py = (cy - lo_y) & (CellPages::SIDE - 1);
            const bool same_page[4] = {here_in_box && py != CellPages::SIDE - 1, here_in_box && px != CellPages::SIDE - 1,
                                       here_in_box && py != 0, here_in_box && px != 0};
            for (std::uint8_t d = 0; d < 4; ++d) {
                const long long nx = cx + DX[d], ny = cy + DY[d];
                if (!in_box(nx, ny)) continue;
                const std::uint32_t ti = same_page[d] ? here + PAGE_STEP[d] : cell_of(nx, ny);
                std::uint32_t c = cells.at(ti);
                if (!(c & T_KNOWN)) c = open_tile(nx, ny, ti);  // the first contact works out the verdict
                if (!(c & T_OPEN)) continue;
                const std::uint64_t step = 1 + ((c & T_HAZARD) ? HAZARD_STEP_COST : 0);
                const bool turned = cd != START_DIR && cd != d;
                const std::uint64_t new_cost = old_cost + (step << TURN_BITS) + (turned ? 1 : 0);
                std::uint32_t nn = c & NODE_MASK;
                if (nn == 0) {
                    nn = static_cast<std::uint32_t>(w.nodes.add()) + 1;
                    cells.at(ti) |= nn;
                }
                Node& n = w.nodes[nn - 1];
                if (new_cost >= state_cost(n.state[d])) continue;
                n.state[d] = restate(n.state[d], new_cost, cd);
                ++push_order;
                if (state_settled(n.state[d])) continue;  // its entry would be skipped when it came out
                const std::uint64_t steps = new_cost >> TURN_BITS, turns = cost_turns(new_cost);
                const std::uint64_t hn = heuristic(nx, ny);
                push(frontier, steps + hn, turns, steps, hn, ((nn - 1) * 5 + d) | (static_cast<std::uint64_t>(push_order) << 32),
                     pack_xy(nx, ny));
            }
        }
    };
    // The radix key holds a distance left of up to 4095 tiles (every goal within 0..1500) and up to
    // 2^20 turns (a plan expands fewer states than that).
    const std::uint64_t max_h = static_cast<std::uint64_t>(std::max(std::llabs(tx - lo_x), std::llabs(tx - hi_x)) +
                                                           std::max(std::llabs(ty - lo_y), std::llabs(ty - hi_y)));
    if (max_h <= 4095 && max_nodes < (1LL << 20)) {
        RadixFrontier frontier(w.radix, w.radix_peak);
        search(frontier, [](RadixFrontier& f, std::uint64_t priority, std::uint64_t turns, std::uint64_t,
                            std::uint64_t hn, std::uint64_t state_and_order, std::uint32_t xy) {
            f.push((priority << 32) | (turns << 12) | (4095 - hn), static_cast<std::uint32_t>(state_and_order), xy);
        });
    } else {
        HeapFrontier frontier(w.heap);
        search(frontier, [](HeapFrontier& f, std::uint64_t priority, std::uint64_t turns, std::uint64_t steps,
                            std::uint64_t, std::uint64_t state_and_order, std::uint32_t xy) {
            f.push({(priority << 20) | turns, (steps << 32) | (state_and_order >> 32),
                    static_cast<std::uint32_t>(state_and_order), xy});
        });
    }
    t_stats.nodes_expanded = std::min(nodes_visited, max_nodes);
    t_stats.workspace_bytes = w.kept_bytes() + grid->memory_bytes();

    // The predecessor of a state: the tile one step back, entered in the direction recorded for it.
    auto predecessor = [&](const Placed& p) -> std::optional<Placed> {
        const std::uint32_t node = p.state / 5;
        const std::uint8_t d = static_cast<std::uint8_t>(p.state % 5);
        if (node == 0 && d == START_DIR) return std::nullopt;
        const long long px = p.x - DX[d], py = p.y - DY[d];
        const std::uint8_t pd = state_parent(w.nodes[node].state[d]);
        const std::uint32_t pnode = (px == sx && py == sy) ? 0 : (peek(px, py) & NODE_MASK) - 1;
        return Placed{pnode * 5 + pd, px, py};
    };
    auto tile_of = [](const Placed& p) { return TilePos{static_cast<int>(p.x), static_cast<int>(p.y)}; };

    // The turn points of the route to the goal, or when the search stopped short of it, to the
    // reachable state nearest it.
    auto route_corners = [&]() -> std::vector<TilePos> {
        Placed goal = best;
        if (goal_state) {
            goal = {*goal_state, tx, ty};
            t_stats.reached_goal = true;
        } else {
            for (;;) {
                const bool on_avoid = !(goal.x == sx && goal.y == sy) && !avoid_list.empty() &&
                                      in_box(goal.x, goal.y) && (peek(goal.x, goal.y) & T_AVOID);
                if (!on_avoid) break;
                auto p = predecessor(goal);
                if (!p) return std::vector<TilePos>{};
                goal = *p;
            }
        }
        const TilePos start{sx, sy};
        if (tile_of(goal) == start) return std::vector<TilePos>{};

        // The turn points, walking the states back from the goal to the start's tile; the route itself is
        // never kept (a long one would leave its grown copies behind in this thread's heap). A turn point
        // is a tile where the step out of it differs from the step into it.
        std::vector<TilePos> corners;  // nearest the goal first
        TilePos next = tile_of(goal);
        corners.push_back(next);
        std::optional<Placed> s = predecessor(goal);
        TilePos here = s ? tile_of(*s) : start;
        while (here != start) {
            s = predecessor(*s);
            const TilePos prev = s ? tile_of(*s) : start;
            if (here.x - prev.x != next.x - here.x || here.y - prev.y != next.y - here.y) corners.push_back(here);
            next = here;
            here = prev;
        }
        std::reverse(corners.begin(), corners.end());
        return corners;
    };
    if (!t_stats.budget_exhausted) return route_corners();

    // Out of budget: the long-route planner has its say. The fallback toward the nearest reachable
    // tile is taken first, so the workspace can go back before the long route needs memory of its own
    // (threads that plan at once then hold one or the other, never both).
    std::vector<TilePos> nearest = route_corners();
    const long long bx = best.x, by = best.y;
    lease.reset();
    // The tiles this walk found blocked bind the long route as they bind the search: without them it
    // leads straight back into the crates the walk has just bumped into.
    TileSet closed = temp_obstacles ? *temp_obstacles : TileSet{};
    for (const auto& [t, until] : recent)
        if (until >= now) closed.insert(t);
    std::vector<TilePos> corners;
    try {
        corners = plan_long_route(tx, ty, sx, sy, LONG_ROUTE_MAX_NODES, &closed);
    } catch (const std::exception&) {
        corvel::quiet_error_here("navigation", "plan the long route past the A* budget");
        corners.clear();
    }
    if (!corners.empty()) {
        console::print(fmt::format("[navigation] A* node limit {} reached for ({},{}) \u2014 the BFS says it "
                                   "is {} legs away by the only real path; walking those corners instead "
                                   "of one greedy step",
                                   max_nodes, tx, ty, corners.size()));
        t_stats.long_route_used = true;
        return corners;
    }
    console::print(fmt::format("[navigation] A* node limit {} reached; heading toward ({},{}) via nearest "
                               "reachable ({},{})",
                               max_nodes, tx, ty, bx, by));
    return nearest;
}

}  // namespace corvel::navigation
