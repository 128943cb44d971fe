// The A* route planner on generated maps, against Boost Graph Library searches on a 4-connected grid
// graph of the same map (Manhattan heuristic, unit edge weights). The baseline that counts is
// BoostGraphFlat: the library's A* over flat arrays reused between plans, only touched vertices reset;
// VersusFlat times both on the same pairs back to back and reports their ratio.
//
// Maps: 250, 500, 1000 and 1500 tiles square, each as an open field, random obstacles at 20 % and 35 %
// of the tiles, and a maze of one-tile corridors; every map has a wall frame, so the walls' box is the
// whole map. Per map a fixed set of start/goal pairs (fixed seed, both ends open and connected) that the
// planner finishes inside its node budget ("reached"), and a set that runs the budget out ("budget");
// before timing, every reached plan and every plan the long-route planner completed is checked to have
// the library's route length. Counters: plans/s, nodes expanded/s, and the planner's workspace.
//
// Peak memory: `bench_planner --peak-memory` forks one child per 1500 x 1500 map that loads only that
// map and plans its pairs, and prints the child's peak resident set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/graph/astar_search.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/detail/d_ary_heap.hpp>
#include <boost/graph/filtered_graph.hpp>
#include <boost/graph/grid_graph.hpp>
#include <boost/property_map/property_map.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/console.h"
#include "navigation/astar.h"
#include "navigation/wall_list.h"

namespace nav = corvel::navigation;

namespace {

enum class Kind { open, random20, random35, maze };

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::open: return "open";
        case Kind::random20: return "obstacles20";
        case Kind::random35: return "obstacles35";
        case Kind::maze: return "maze";
    }
    return "?";
}

struct Pair {
    nav::TilePos from, to;
};

struct Map {
    int size = 0;
    Kind kind = Kind::open;
    std::vector<std::uint8_t> blocked;  // size * size, row-major
    std::vector<nav::WallRect> rects;   // the blocked tiles as runs along x
    std::vector<Pair> reached, budget;
    bool blocked_at(int x, int y) const { return blocked[static_cast<std::size_t>(y) * size + x] != 0; }
};

Map generate(int size, Kind kind) {
    Map m;
    m.size = size;
    m.kind = kind;
    m.blocked.assign(static_cast<std::size_t>(size) * size, 0);
    std::mt19937 rng(static_cast<unsigned>(size * 10 + static_cast<int>(kind)));
    auto set = [&](int x, int y, bool b) { m.blocked[static_cast<std::size_t>(y) * size + x] = b ? 1 : 0; };
    if (kind == Kind::random20 || kind == Kind::random35) {
        std::bernoulli_distribution hit(kind == Kind::random20 ? 0.20 : 0.35);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) set(x, y, hit(rng));
    } else if (kind == Kind::maze) {
        // Cells on odd coordinates, carved by an iterative depth-first walk.
        std::fill(m.blocked.begin(), m.blocked.end(), 1);
        const int cells = (size - 1) / 2;
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(cells) * cells, 0);
        std::vector<std::pair<int, int>> stack{{0, 0}};
        seen[0] = 1;
        set(1, 1, false);
        const int DX[4] = {1, -1, 0, 0}, DY[4] = {0, 0, 1, -1};
        while (!stack.empty()) {
            auto [cx, cy] = stack.back();
            int options[4], n = 0;
            for (int k = 0; k < 4; ++k) {
                int nx = cx + DX[k], ny = cy + DY[k];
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
            set(2 * cx + 1 + DX[k], 2 * cy + 1 + DY[k], false);
            set(2 * nx + 1, 2 * ny + 1, false);
            stack.push_back({nx, ny});
        }
    }
    for (int i = 0; i < size; ++i) {  // the frame
        set(i, 0, true);
        set(i, size - 1, true);
        set(0, i, true);
        set(size - 1, i, true);
    }
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size;) {
            if (!m.blocked_at(x, y)) {
                ++x;
                continue;
            }
            int e = x;
            while (e + 1 < size && m.blocked_at(e + 1, y)) ++e;
            m.rects.push_back({x, e, y, y});
            x = e + 1;
        }
    }
    return m;
}

// ---- Boost Graph Library side ---------------------------------------------------------------------

using Grid = boost::grid_graph<2>;
using Vertex = boost::graph_traits<Grid>::vertex_descriptor;

struct OpenTiles {
    const Map* map = nullptr;
    bool operator()(const Vertex& v) const {
        return !map->blocked_at(static_cast<int>(v[0]), static_cast<int>(v[1]));
    }
};
using Open = boost::filtered_graph<Grid, boost::keep_all, OpenTiles>;
using Edge = boost::graph_traits<Open>::edge_descriptor;

struct Manhattan : boost::astar_heuristic<Open, long> {
    Vertex goal;
    explicit Manhattan(Vertex g) : goal(g) {}
    long operator()(const Vertex& v) const {
        return std::labs(static_cast<long>(v[0]) - static_cast<long>(goal[0])) +
               std::labs(static_cast<long>(v[1]) - static_cast<long>(goal[1]));
    }
};

struct GoalReached {};

struct StopAtGoal : boost::default_astar_visitor {
    Vertex goal;
    long* examined;
    StopAtGoal(Vertex g, long* e) : goal(g), examined(e) {}
    void examine_vertex(const Vertex& u, const Open&) {
        ++*examined;
        if (u == goal) throw GoalReached();
    }
};

struct BglPlanner {
    const Map& map;
    Grid grid;
    Open open;
    std::vector<long> dist;
    std::vector<Vertex> pred;
    long examined = 0;

    explicit BglPlanner(const Map& m)
        : map(m),
          grid(boost::array<std::size_t, 2>{{static_cast<std::size_t>(m.size), static_cast<std::size_t>(m.size)}}),
          open(grid, boost::keep_all(), OpenTiles{&m}),
          dist(num_vertices(grid)),
          pred(num_vertices(grid)) {}

    // Route length from a to b, or -1.
    long plan(nav::TilePos a, nav::TilePos b) {
        const Vertex s{{static_cast<std::size_t>(a.x), static_cast<std::size_t>(a.y)}};
        const Vertex g{{static_cast<std::size_t>(b.x), static_cast<std::size_t>(b.y)}};
        auto index = get(boost::vertex_index, grid);
        try {
            boost::astar_search(open, s, Manhattan(g),
                                boost::visitor(StopAtGoal(g, &examined))
                                    .distance_map(boost::make_iterator_property_map(dist.begin(), index))
                                    .predecessor_map(boost::make_iterator_property_map(pred.begin(), index))
                                    .weight_map(boost::make_static_property_map<Edge>(1L))
                                    .vertex_index_map(index));
        } catch (const GoalReached&) {
            return dist[get(index, g)];
        }
        return -1;
    }
};

// The same search through astar_search_no_init with hash-map property maps: no per-vertex start-up
// work, the usual way to run the library on a large implicit grid.
template <class V>
struct DefaultedMap {
    using key_type = Vertex;
    using value_type = V;
    using reference = V;
    using category = boost::read_write_property_map_tag;
    std::unordered_map<std::size_t, V>* m;
    V fallback;
    std::size_t width;
};
template <class V>
V get(const DefaultedMap<V>& pm, const Vertex& v) {
    auto it = pm.m->find(v[1] * pm.width + v[0]);
    return it == pm.m->end() ? pm.fallback : it->second;
}
template <class V>
void put(const DefaultedMap<V>& pm, const Vertex& v, const V& value) {
    (*pm.m)[v[1] * pm.width + v[0]] = value;
}

struct BglNoInitPlanner {
    const Map& map;
    Grid grid;
    Open open;
    long examined = 0;
    std::unordered_map<std::size_t, long> dist, cost;
    std::unordered_map<std::size_t, Vertex> pred;
    std::unordered_map<std::size_t, boost::default_color_type> color;

    explicit BglNoInitPlanner(const Map& m)
        : map(m),
          grid(boost::array<std::size_t, 2>{{static_cast<std::size_t>(m.size), static_cast<std::size_t>(m.size)}}),
          open(grid, boost::keep_all(), OpenTiles{&m}) {}

    long plan(nav::TilePos a, nav::TilePos b) {
        const Vertex s{{static_cast<std::size_t>(a.x), static_cast<std::size_t>(a.y)}};
        const Vertex g{{static_cast<std::size_t>(b.x), static_cast<std::size_t>(b.y)}};
        dist.clear();
        cost.clear();
        pred.clear();
        color.clear();
        const std::size_t w = static_cast<std::size_t>(map.size);
        const long inf = std::numeric_limits<long>::max();
        DefaultedMap<long> d{&dist, inf, w}, f{&cost, inf, w};
        DefaultedMap<Vertex> p{&pred, s, w};
        DefaultedMap<boost::default_color_type> c{&color, boost::white_color, w};
        put(d, s, 0L);
        put(f, s, Manhattan(g)(s));
        try {
            boost::astar_search_no_init(open, s, Manhattan(g),
                                        boost::visitor(StopAtGoal(g, &examined))
                                            .distance_map(d)
                                            .rank_map(f)
                                            .color_map(c)
                                            .predecessor_map(p)
                                            .weight_map(boost::make_static_property_map<Edge>(1L))
                                            .vertex_index_map(get(boost::vertex_index, grid)));
        } catch (const GoalReached&) {
            return get(d, g);
        }
        return -1;
    }
};

// The honest library baseline: the body of astar_search_no_init (its bfs visitor, 4-ary indirect heap
// and breadth_first_visit) over flat arrays made once per map and reused, with only the vertices a plan
// touched reset afterwards -- the same trick the planner plays. Unlike astar_search_no_init itself it
// also keeps the heap's position array, which the library would otherwise grow afresh on every call.
struct BglFlatPlanner {
    const Map& map;
    Grid grid;
    Open open;
    std::vector<long> dist, rank;
    std::vector<Vertex> pred;
    std::vector<boost::default_color_type> color;
    std::vector<std::size_t> heap_pos;
    std::vector<std::size_t> touched;
    long examined = 0;

    using Index = boost::property_map<Grid, boost::vertex_index_t>::const_type;
    template <class T>
    using Flat = boost::iterator_property_map<typename std::vector<T>::iterator, Index>;

    struct Visitor : boost::default_astar_visitor {
        Vertex goal;
        long* examined;
        std::vector<std::size_t>* touched;
        Index index;
        void discover_vertex(const Vertex& u, const Open&) { touched->push_back(get(index, u)); }
        void examine_vertex(const Vertex& u, const Open&) {
            ++*examined;
            if (u == goal) throw GoalReached();
        }
    };

    explicit BglFlatPlanner(const Map& m)
        : map(m),
          grid(boost::array<std::size_t, 2>{{static_cast<std::size_t>(m.size), static_cast<std::size_t>(m.size)}}),
          open(grid, boost::keep_all(), OpenTiles{&m}),
          dist(num_vertices(grid), std::numeric_limits<long>::max()),
          rank(num_vertices(grid), std::numeric_limits<long>::max()),
          pred(num_vertices(grid)),
          color(num_vertices(grid), boost::white_color),
          heap_pos(num_vertices(grid), 0) {}

    long plan(nav::TilePos a, nav::TilePos b) {
        const Vertex s{{static_cast<std::size_t>(a.x), static_cast<std::size_t>(a.y)}};
        const Vertex g{{static_cast<std::size_t>(b.x), static_cast<std::size_t>(b.y)}};
        const Index index = get(boost::vertex_index, grid);
        Flat<long> d(dist.begin(), index), f(rank.begin(), index);
        Flat<Vertex> p(pred.begin(), index);
        Flat<boost::default_color_type> c(color.begin(), index);
        Flat<std::size_t> pos(heap_pos.begin(), index);
        const Manhattan h(g);
        put(d, s, 0L);
        put(f, s, h(s));
        using Queue = boost::d_ary_heap_indirect<Vertex, 4, Flat<std::size_t>, Flat<long>, std::less<long>>;
        Queue q(f, pos, std::less<long>());
        Visitor vis;
        vis.goal = g;
        vis.examined = &examined;
        vis.touched = &touched;
        vis.index = index;
        boost::detail::astar_bfs_visitor<Manhattan, Visitor, Queue, Flat<Vertex>, Flat<long>, Flat<long>,
                                         boost::static_property_map<long, Edge>, Flat<boost::default_color_type>,
                                         std::plus<long>, std::less<long>>
            bfs(h, vis, q, p, f, d, boost::make_static_property_map<Edge>(1L), c, std::plus<long>(), std::less<long>(),
                0L);
        long length = -1;
        try {
            boost::breadth_first_visit(open, s, q, bfs, c);
        } catch (const GoalReached&) {
            length = dist[get(index, g)];
        }
        for (std::size_t i : touched) {
            dist[i] = rank[i] = std::numeric_limits<long>::max();
            color[i] = boost::white_color;
        }
        touched.clear();
        return length;
    }
};

// ---- Our side ----------------------------------------------------------------------------------------

long route_length(nav::TilePos from, const std::vector<nav::TilePos>& corners) {
    long n = 0;
    for (const auto& c : corners) {
        n += std::labs(static_cast<long>(c.x) - from.x) + std::labs(static_cast<long>(c.y) - from.y);
        from = c;
    }
    return n;
}

// Nothing here installs the wall recorder's or the patrol's hooks, so the planner sees no avoid
// tiles, gates or hazards: the plain search is measured.
void quiet_neighbours() { corvel::console::set_sink([](const std::string&) {}); }

const Map* g_loaded = nullptr;

void load(const Map& m) {
    if (g_loaded == &m) return;
    nav::walls().clear();
    nav::walls().extend(m.rects);
    g_loaded = &m;
}

// Start/goal pairs: open, connected ends at a spread of distances; each kept as "reached" or "budget"
// by what the planner does with it.
void pick_pairs(Map& m) {
    load(m);
    std::mt19937 rng(static_cast<unsigned>(m.size + 7 * static_cast<int>(m.kind)));
    std::uniform_int_distribution<int> coord(1, m.size - 2);
    auto open_tile = [&] {
        for (;;) {
            nav::TilePos t{coord(rng), coord(rng)};
            if (!m.blocked_at(t.x, t.y)) return t;
        }
    };
    // The component of a start, by breadth-first search on the bitmap.
    auto component = [&](nav::TilePos s) {
        std::vector<std::uint8_t> in(m.blocked.size(), 0);
        std::deque<nav::TilePos> q{s};
        in[static_cast<std::size_t>(s.y) * m.size + s.x] = 1;
        while (!q.empty()) {
            auto t = q.front();
            q.pop_front();
            const int DX[4] = {1, -1, 0, 0}, DY[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                int x = t.x + DX[k], y = t.y + DY[k];
                std::size_t i = static_cast<std::size_t>(y) * m.size + x;
                if (x < 0 || y < 0 || x >= m.size || y >= m.size || in[i] || m.blocked[i]) continue;
                in[i] = 1;
                q.push_back({x, y});
            }
        }
        return in;
    };
    const nav::TilePos anchor = open_tile();
    const auto comp = component(anchor);
    auto connected_open = [&] {
        for (;;) {
            nav::TilePos t = open_tile();
            if (comp[static_cast<std::size_t>(t.y) * m.size + t.x]) return t;
        }
    };
    const std::size_t want = 12;
    for (int tries = 0; tries < 4000 && (m.reached.size() < want || m.budget.size() < 4); ++tries) {
        const nav::TilePos a = connected_open();
        // Reached pairs from short legs up to a third of the map; for the budget set, longer ones.
        const bool want_long = m.reached.size() >= want;
        const int span = want_long ? std::uniform_int_distribution<int>(m.size / 3, m.size)(rng)
                                   : std::uniform_int_distribution<int>(10, m.size / 3)(rng);
        nav::TilePos b{std::clamp(a.x + std::uniform_int_distribution<int>(-span, span)(rng), 1, m.size - 2),
                       std::clamp(a.y + std::uniform_int_distribution<int>(-span, span)(rng), 1, m.size - 2)};
        if (m.blocked_at(b.x, b.y) || !comp[static_cast<std::size_t>(b.y) * m.size + b.x] || a == b) continue;
        (void)nav::find_path(a.x, a.y, b.x, b.y);
        const auto st = nav::last_plan_stats();
        if (st.reached_goal && m.reached.size() < want) m.reached.push_back({a, b});
        if (st.budget_exhausted && m.budget.size() < 4) m.budget.push_back({a, b});
    }
}

// Every plan whose route the rules make comparable has the library's length.
void verify(Map& m) {
    load(m);
    BglPlanner bgl(m);
    int compared = 0;
    for (const auto* set : {&m.reached, &m.budget}) {
        for (const Pair& p : *set) {
            const auto corners = nav::find_path(p.from.x, p.from.y, p.to.x, p.to.y);
            const auto st = nav::last_plan_stats();
            if (!st.reached_goal && !st.long_route_used) continue;  // a partial route: nothing to compare
            const long ours = route_length(p.from, corners);
            const long theirs = bgl.plan(p.from, p.to);
            if (ours != theirs) {
                std::fprintf(stderr, "route length differs on %d %s from (%d,%d) to (%d,%d): %ld vs %ld\n", m.size,
                             kind_name(m.kind), p.from.x, p.from.y, p.to.x, p.to.y, ours, theirs);
                std::exit(1);
            }
            ++compared;
        }
    }
    std::fprintf(stderr, "map %d %s: %zu reached pairs, %zu budget pairs, %d route lengths equal to the library's\n",
                 m.size, kind_name(m.kind), m.reached.size(), m.budget.size(), compared);
}

std::map<std::pair<int, Kind>, Map>& maps() {
    static std::map<std::pair<int, Kind>, Map> all;
    return all;
}

Map& map_for(int size, Kind kind) {
    auto& all = maps();
    auto it = all.find({size, kind});
    if (it == all.end()) {
        it = all.emplace(std::pair{size, kind}, generate(size, kind)).first;
        pick_pairs(it->second);
        verify(it->second);
    }
    return it->second;
}

void BM_Corvel(benchmark::State& state, int size, Kind kind, bool budget) {
    Map& m = map_for(size, kind);
    load(m);
    const auto& pairs = budget ? m.budget : m.reached;
    if (pairs.empty()) {
        state.SkipWithError("no such pairs on this map");
        return;
    }
    long long nodes = 0, plans = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const Pair& p : pairs) {
            benchmark::DoNotOptimize(nav::find_path(p.from.x, p.from.y, p.to.x, p.to.y));
            const auto st = nav::last_plan_stats();
            nodes += st.nodes_expanded;
            bytes = std::max(bytes, st.workspace_bytes);
            ++plans;
        }
    }
    state.counters["plans/s"] = benchmark::Counter(static_cast<double>(plans), benchmark::Counter::kIsRate);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
    state.counters["workspace_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Plans every reached pair per iteration and reports plans and examined nodes per second.
template <class Planner>
void plan_all_pairs(benchmark::State& state, Map& m, Planner& bgl) {
    long long plans = 0;
    for (auto _ : state) {
        for (const Pair& p : m.reached) {
            benchmark::DoNotOptimize(bgl.plan(p.from, p.to));
            ++plans;
        }
    }
    state.counters["plans/s"] = benchmark::Counter(static_cast<double>(plans), benchmark::Counter::kIsRate);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(bgl.examined), benchmark::Counter::kIsRate);
}

void BM_BoostGraph(benchmark::State& state, int size, Kind kind) {
    Map& m = map_for(size, kind);
    BglPlanner bgl(m);
    plan_all_pairs(state, m, bgl);
}

void BM_BoostGraphNoInit(benchmark::State& state, int size, Kind kind) {
    Map& m = map_for(size, kind);
    BglNoInitPlanner bgl(m);
    for (const Pair& p : m.reached) {
        BglPlanner check(m);
        if (bgl.plan(p.from, p.to) != check.plan(p.from, p.to)) {
            state.SkipWithError("astar_search_no_init disagrees with astar_search");
            return;
        }
    }
    bgl.examined = 0;
    plan_all_pairs(state, m, bgl);
}

void BM_BoostGraphFlat(benchmark::State& state, int size, Kind kind) {
    Map& m = map_for(size, kind);
    BglFlatPlanner bgl(m);
    BglPlanner check(m);
    for (const Pair& p : m.reached) {
        if (bgl.plan(p.from, p.to) != check.plan(p.from, p.to)) {
            state.SkipWithError("the flat-array search disagrees with astar_search");
            return;
        }
    }
    bgl.examined = 0;
    plan_all_pairs(state, m, bgl);
}

// Both sides in one run: rounds that time the planner and the flat-array library search on the same
// reached pairs back to back; reports the median over rounds of (library time / planner time), so a
// value above 1 means the planner is faster. Every round checks that both give the same route lengths.
void BM_VersusFlat(benchmark::State& state, int size, Kind kind) {
    Map& m = map_for(size, kind);
    load(m);
    BglFlatPlanner bgl(m);
    using clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    double ours_total = 0, theirs_total = 0;
    for (auto _ : state) {
        long ours_len = 0, theirs_len = 0;
        const auto t0 = clock::now();
        for (const Pair& p : m.reached) ours_len += route_length(p.from, nav::find_path(p.from.x, p.from.y, p.to.x, p.to.y));
        const auto t1 = clock::now();
        for (const Pair& p : m.reached) theirs_len += bgl.plan(p.from, p.to);
        const auto t2 = clock::now();
        if (ours_len != theirs_len) {
            state.SkipWithError("route lengths differ from the library's");
            return;
        }
        const double ours = std::chrono::duration<double>(t1 - t0).count();
        const double theirs = std::chrono::duration<double>(t2 - t1).count();
        ours_total += ours;
        theirs_total += theirs;
        ratios.push_back(theirs / ours);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["flat_over_ours"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["ours_ms"] = 1e3 * ours_total / static_cast<double>(std::max<std::size_t>(1, ratios.size()));
    state.counters["flat_ms"] = 1e3 * theirs_total / static_cast<double>(std::max<std::size_t>(1, ratios.size()));
}

void register_all() {
    for (int size : {250, 500, 1000, 1500}) {
        for (Kind kind : {Kind::open, Kind::random20, Kind::random35, Kind::maze}) {
            const std::string tag = std::to_string(size) + "/" + kind_name(kind);
            benchmark::RegisterBenchmark(("VersusFlat/" + tag).c_str(), BM_VersusFlat, size, kind)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(15);
        }
    }
    for (int size : {250, 500, 1000, 1500}) {
        for (Kind kind : {Kind::open, Kind::random20, Kind::random35, Kind::maze}) {
            const std::string tag = std::to_string(size) + "/" + kind_name(kind);
            benchmark::RegisterBenchmark(("Corvel/reached/" + tag).c_str(), BM_Corvel, size, kind, false)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BoostGraph/reached/" + tag).c_str(), BM_BoostGraph, size, kind)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BoostGraphNoInit/reached/" + tag).c_str(), BM_BoostGraphNoInit, size, kind)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BoostGraphFlat/reached/" + tag).c_str(), BM_BoostGraphFlat, size, kind)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Corvel/budget/" + tag).c_str(), BM_Corvel, size, kind, true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// One child per 1500 x 1500 map: generate, load, plan every pair; report the child's peak RSS.
int peak_memory() {
    for (Kind kind : {Kind::open, Kind::random20, Kind::random35, Kind::maze}) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            quiet_neighbours();
            Map m = generate(1500, kind);
            pick_pairs(m);
            for (const auto* set : {&m.reached, &m.budget})
                for (const Pair& p : *set) (void)nav::find_path(p.from.x, p.from.y, p.to.x, p.to.y);
            std::fprintf(stderr, "1500 %s: %zu + %zu plans, planner workspace %.1f MB\n", kind_name(kind),
                         m.reached.size(), m.budget.size(),
                         static_cast<double>(nav::last_plan_stats().workspace_bytes) / (1024.0 * 1024.0));
            _exit(0);
        }
        int status = 0;
        struct rusage ru {};
        wait4(pid, &status, 0, &ru);
        std::printf("peak RSS, 1500 x 1500 %s (map, walls, index, grid, planner): %.1f MB\n", kind_name(kind),
                    static_cast<double>(ru.ru_maxrss) / 1024.0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--peak-memory") == 0) return peak_memory();
    quiet_neighbours();
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
