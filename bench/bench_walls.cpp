// The wall test through the bucket index against a linear scan of the same rectangles, the
// walking-distance flood at the hunt picker's largest radius, and a simulated recording run.
//
//   build/bench/bench_walls --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_filter='IsWall|Flood'
//   taskset -c 6 build/bench/bench_walls --benchmark_filter=RecordingRun/100000
//
// Goals: is_wall at least 50 times faster than the scan over 50,000 rectangles; one flood at radius 110
// under a tenth of the flood cache's 1 s lifetime (the "ratio_to_ttl" counter); over a recording run of
// 100,000 steps the last 10,000 steps cost at most 1.5 times the first 10,000 ("growth") and the whole run
// under a tenth of the copy-on-every-change scheme the model had before ("copy_over_incremental").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_set>
#include <vector>

#include "navigation/astar.h"
#include "navigation/flood.h"
#include "navigation/live_walls.h"
#include "navigation/plan_grid.h"
#include "navigation/wall_list.h"
#include "navigation/wall_queries.h"

namespace {

namespace nav = corvel::navigation;

constexpr int kMapSide = 1500;

std::vector<nav::WallRect> random_rects(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, kMapSide - 1), w(0, 12), h(0, 3);
    std::vector<nav::WallRect> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        int x = pos(rng), y = pos(rng);
        out.push_back({x, x + w(rng), y, y + h(rng)});
    }
    return out;
}

std::vector<nav::TilePos> random_tiles(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pos(0, kMapSide - 1);
    std::vector<nav::TilePos> out(n);
    for (auto& t : out) t = {pos(rng), pos(rng)};
    return out;
}

const std::vector<nav::WallRect>& rects50k() {
    static const auto r = random_rects(50'000, 7);
    return r;
}

void load(const std::vector<nav::WallRect>& rects) {
    nav::walls().clear();
    nav::walls().extend(rects);
    nav::build_wall_index();
}

void BM_IsWall_Index(benchmark::State& state) {
    load(rects50k());
    const auto tiles = random_tiles(4096, 11);
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& t = tiles[i++ & 4095];
        hits += nav::is_wall(t.x, t.y);
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_IsWall_Index);

void BM_IsWall_LinearScan(benchmark::State& state) {
    const auto& rects = rects50k();
    const auto tiles = random_tiles(4096, 11);
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const auto& t = tiles[i++ & 4095];
        bool hit = false;
        for (const auto& r : rects)
            if (r.contains(t.x, t.y)) {
                hit = true;
                break;
            }
        hits += hit;
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_IsWall_LinearScan);

void flood(benchmark::State& state, const std::vector<nav::WallRect>& rects) {
    load(rects);
    std::size_t tiles = 0;
    for (auto _ : state) {
        auto d = nav::walk_cost_map(700, 700, 110, 0.0);  // ttl 0: never a cache hit; (700, 700) is open
        tiles = d->size();
        benchmark::DoNotOptimize(d);
    }
    state.counters["tiles"] = static_cast<double>(tiles);
    // Seconds per flood against the 1 s cache lifetime.
    state.counters["ratio_to_ttl"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Flood110_OpenGround(benchmark::State& state) { flood(state, {}); }
BENCHMARK(BM_Flood110_OpenGround)->Unit(benchmark::kMillisecond);

void BM_Flood110_Walls5000(benchmark::State& state) { flood(state, random_rects(5'000, 3)); }
BENCHMARK(BM_Flood110_Walls5000)->Unit(benchmark::kMillisecond);

// ---- A simulated recording run ---------------------------------------------------------------------
//
// 200,000 rectangles 2-13 tiles wide and 1-4 high (no single-tile walls, so standing on a wall proves
// the tile instead of removing a rectangle) cover about 80 % of a 1500 x 1500 map: the walls are stale
// and the character walks through them. It sweeps rows of 1,000 tiles, one row below the last; each
// step takes its tile and the 8 tiles of a clear radius of 2 (its row and column) out of the wall model,
// and every 50 steps it plans back to where it was 40 steps before.

constexpr int kClearRadius = 2;
constexpr int kPlanEvery = 50;
constexpr int kSegment = 10'000;

std::vector<nav::WallRect> stale_walls() {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> pos(0, kMapSide - 1), w(1, 12), h(0, 3);
    std::vector<nav::WallRect> out(200'000);
    for (auto& r : out) {
        const int x = pos(rng), y = pos(rng);
        r = {x, std::min(kMapSide - 1, x + w(rng)), y, std::min(kMapSide - 1, y + h(rng))};
    }
    return out;
}

nav::TilePos walker_at(long step) {
    const long row = step / 1000, along = step % 1000;
    return {static_cast<int>(250 + (row % 2 ? 999 - along : along)), static_cast<int>(250 + row)};
}

std::vector<nav::TilePos> clear_tiles(nav::TilePos p) {
    std::vector<nav::TilePos> out{p};
    for (int d = 1; d <= kClearRadius; ++d)
        for (nav::TilePos n : {nav::TilePos{p.x + d, p.y}, {p.x - d, p.y}, {p.x, p.y + d}, {p.x, p.y - d}})
            out.push_back(n);
    return out;
}

using Clock = std::chrono::steady_clock;

struct RunTimes {
    std::vector<double> segments;  // seconds per 10,000 steps
    double total = 0;
};

void report(benchmark::State& state, const RunTimes& t) {
    state.counters["first_10k_s"] = t.segments.front();
    state.counters["last_10k_s"] = t.segments.back();
    state.counters["growth"] = t.segments.back() / t.segments.front();
    state.counters["total_s"] = t.total;
    state.counters["proven"] = static_cast<double>(nav::proven_walkable().size());
}

std::map<long, double>& incremental_totals() {  // seconds of the incremental run by its steps
    static std::map<long, double> m;
    return m;
}

// The model as it is: clear_live_walls per step (hash membership, one publication of the proven tiles
// in place), find_path per plan (the raster updated for the proven tiles).
void BM_RecordingRun_Incremental(benchmark::State& state) {
    const long steps = state.range(0);
    static const auto rects = stale_walls();
    RunTimes t;
    for (auto _ : state) {
        nav::forget_proven_walkable();
        load(rects);
        (void)nav::plan_grid();
        (void)nav::walls().contains({-1, -1, -1, -1});  // the membership set, built once per wall list
        t = {};
        auto seg_start = Clock::now();
        const auto start = seg_start;
        std::size_t routes = 0;
        for (long s = 0; s < steps; ++s) {
            nav::clear_live_walls(clear_tiles(walker_at(s)));
            if (s % kPlanEvery == kPlanEvery - 1) {
                const auto here = walker_at(s), back = walker_at(s - 40);
                routes += !nav::find_path(here.x, here.y, back.x, back.y).empty();
            }
            if ((s + 1) % kSegment == 0) {
                const auto now = Clock::now();
                t.segments.push_back(std::chrono::duration<double>(now - seg_start).count());
                seg_start = now;
            }
        }
        t.total = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["routes"] = static_cast<double>(routes);
    }
    report(state, t);
    incremental_totals()[steps] = t.total;
}
BENCHMARK(BM_RecordingRun_Incremental)->Arg(20'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);

// The scheme the model had before, rebuilt here step for step: a membership test is a scan of the list;
// proving a tile copies the whole proven set and publishes a new model; the next plan rebuilds the whole
// raster (the same banded difference count the grid used). The plan itself runs on the module, whose
// proven set is brought level before each plan outside the clock.
class CopyOnWriteModel {
public:
    explicit CopyOnWriteModel(const std::vector<nav::WallRect>& rects)
        : rects_(rects), index_(nav::WallIndex::build(rects)) {
        auto m = std::make_shared<Model>();
        m->proven = std::make_shared<const Proven>();
        model_ = std::move(m);
        gen_ = 1;
    }

    void clear_live_wall(int x, int y) {
        const nav::WallRect single{x, x, y, y};
        if (std::find(rects_.begin(), rects_.end(), single) != rects_.end()) std::abort();  // none in this map
        if (is_wall(x, y)) note_proven(x, y);
    }

    bool is_wall(int x, int y) {
        const Model& m = current();
        if (!m.proven->empty() && m.proven->count(nav::TilePos{x, y})) return false;
        return index_.hit(x, y);
    }

    void note_proven(int x, int y) {
        if (current().proven->count(nav::TilePos{x, y})) return;
        std::lock_guard w(writer_);
        std::shared_ptr<const Model> cur;
        {
            std::lock_guard p(pointer_);
            cur = model_;
        }
        auto next_set = std::make_shared<Proven>(*cur->proven);
        next_set->insert(nav::TilePos{x, y});
        auto next = std::make_shared<Model>();
        next->proven = std::move(next_set);
        next->generation = cur->generation + 1;
        fresh_.push_back({x, y});
        std::lock_guard p(pointer_);
        model_ = std::move(next);
        gen_.store(model_->generation);
    }

    // The raster as the grid built it for every new model.
    std::size_t rebuild_raster() {
        const Model& m = current();
        const auto box = index_.box();
        const long long rx0 = std::max<long long>(0, box->x0), rx1 = std::min<long long>(nav::PLAN_COORD_MAX, box->x1);
        const long long ry0 = std::max<long long>(0, box->y0), ry1 = std::min<long long>(nav::PLAN_COORD_MAX, box->y1);
        const long long w = rx1 - rx0 + 1, h = ry1 - ry0 + 1;
        std::vector<std::uint8_t> cells(static_cast<std::size_t>(w * h), 0);
        std::vector<int> diff;
        for (long long b0 = ry0; b0 <= ry1; b0 += 256) {
            const long long b1 = std::min(ry1, b0 + 255), bh = b1 - b0 + 1, stride = w + 1;
            diff.assign(static_cast<std::size_t>((bh + 1) * stride), 0);
            for (const nav::WallRect& r : rects_) {
                const long long cx1 = std::max<long long>(r.x1, rx0), cx2 = std::min<long long>(r.x2, rx1);
                const long long cy1 = std::max<long long>(r.y1, b0), cy2 = std::min<long long>(r.y2, b1);
                if (cx1 > cx2 || cy1 > cy2) continue;
                const long long lx = cx1 - rx0, hx = cx2 - rx0 + 1, ly = cy1 - b0, hy = cy2 - b0 + 1;
                diff[static_cast<std::size_t>(ly * stride + lx)] += 1;
                diff[static_cast<std::size_t>(ly * stride + hx)] -= 1;
                diff[static_cast<std::size_t>(hy * stride + lx)] -= 1;
                diff[static_cast<std::size_t>(hy * stride + hx)] += 1;
            }
            for (long long y = 0; y < bh; ++y) {
                int* row = diff.data() + y * stride;
                const int* above = y > 0 ? diff.data() + (y - 1) * stride : nullptr;
                int run = 0;
                std::uint8_t* out = cells.data() + (b0 - ry0 + y) * w;
                for (long long x = 0; x < w; ++x) {
                    run += row[x];
                    row[x] = run + (above ? above[x] : 0);
                    out[x] = row[x] > 0 ? 1 : 0;
                }
            }
        }
        for (const nav::TilePos& t : *m.proven) {
            const long long cx = t.x - rx0, cy = t.y - ry0;
            if (cx >= 0 && cy >= 0 && cx < w && cy < h) cells[static_cast<std::size_t>(cy * w + cx)] = 0;
        }
        benchmark::DoNotOptimize(cells.data());
        return cells.size();
    }

    // Tiles proven since the last call (to bring the module level for its plan).
    std::vector<nav::TilePos> take_fresh() { return std::exchange(fresh_, {}); }

private:
    using Proven = std::unordered_set<nav::TilePos, nav::TilePosHash>;
    struct Model {
        std::shared_ptr<const Proven> proven;
        std::uint64_t generation = 1;
    };

    const Model& current() {
        if (!mine_ || mine_->generation != gen_.load(std::memory_order_acquire)) {
            std::lock_guard p(pointer_);
            mine_ = model_;
        }
        return *mine_;
    }

    std::vector<nav::WallRect> rects_;
    nav::WallIndex index_;
    std::mutex writer_, pointer_;
    std::shared_ptr<const Model> model_, mine_;
    std::atomic<std::uint64_t> gen_{0};
    std::vector<nav::TilePos> fresh_;
};

void BM_RecordingRun_CopyOnWrite(benchmark::State& state) {
    const long steps = state.range(0);
    static const auto rects = stale_walls();
    RunTimes t;
    for (auto _ : state) {
        nav::forget_proven_walkable();
        load(rects);
        (void)nav::plan_grid();
        CopyOnWriteModel model(rects);
        t = {};
        Clock::duration seg{}, all{};
        std::size_t routes = 0;
        for (long s = 0; s < steps; ++s) {
            auto t0 = Clock::now();
            for (const nav::TilePos& p : clear_tiles(walker_at(s))) model.clear_live_wall(p.x, p.y);
            if (s % kPlanEvery == kPlanEvery - 1) {
                model.rebuild_raster();
                auto t1 = Clock::now();
                seg += t1 - t0;
                all += t1 - t0;
                nav::note_proven_walkable_tiles(model.take_fresh());  // outside the clock
                (void)nav::plan_grid();
                t0 = Clock::now();
                const auto here = walker_at(s), back = walker_at(s - 40);
                routes += !nav::find_path(here.x, here.y, back.x, back.y).empty();
            }
            const auto t2 = Clock::now();
            seg += t2 - t0;
            all += t2 - t0;
            if ((s + 1) % kSegment == 0) {
                t.segments.push_back(std::chrono::duration<double>(seg).count());
                seg = {};
            }
        }
        t.total = std::chrono::duration<double>(all).count();
        state.counters["routes"] = static_cast<double>(routes);
    }
    report(state, t);
    if (auto it = incremental_totals().find(steps); it != incremental_totals().end())
        state.counters["copy_over_incremental"] = t.total / it->second;
}
BENCHMARK(BM_RecordingRun_CopyOnWrite)->Arg(20'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kSecond);

// ---- The three costs of one learned tile, old against new ------------------------------------------

// Proving one tile with `n` tiles proven: the shared store grows in place...
void BM_ProveTile_InPlace(benchmark::State& state) {
    nav::walls().clear();
    nav::forget_proven_walkable();
    std::vector<nav::TilePos> base;
    for (int i = 0; i < state.range(0); ++i) base.push_back({i % 1000, i / 1000});
    nav::note_proven_walkable_tiles(base);
    int next = 0;
    for (auto _ : state) {
        ++next;
        nav::note_proven_walkable(2000 + next % 1000, next / 1000);
    }
    nav::forget_proven_walkable();
}
BENCHMARK(BM_ProveTile_InPlace)->Arg(20'000)->Arg(100'000);

// ... against copying the whole set into a new model, as every proven tile did before.
void BM_ProveTile_CopyWholeSet(benchmark::State& state) {
    using Proven = std::unordered_set<nav::TilePos, nav::TilePosHash>;
    auto base = std::make_shared<const Proven>();
    {
        Proven p;
        for (int i = 0; i < state.range(0); ++i) p.insert({i % 1000, i / 1000});
        base = std::make_shared<const Proven>(std::move(p));
    }
    int next = 0;
    for (auto _ : state) {
        auto copy = std::make_shared<Proven>(*base);
        copy->insert({2000 + ++next % 1000, 0});
        auto published = std::shared_ptr<const Proven>(std::move(copy));
        benchmark::DoNotOptimize(published);
    }
}
BENCHMARK(BM_ProveTile_CopyWholeSet)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The live walls' membership test over 500,000 rectangles: the hash set against a scan of the list.
const std::vector<nav::WallRect>& rects500k() {
    static const auto r = random_rects(500'000, 13);
    return r;
}

void BM_HoldsRect_HashSet(benchmark::State& state) {
    load(rects500k());
    (void)nav::walls().contains({-1, -1, -1, -1});
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const int v = static_cast<int>(i++ % kMapSide);
        hits += nav::walls().contains({v, v, v, v});
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_HoldsRect_HashSet);

void BM_HoldsRect_Scan(benchmark::State& state) {
    const auto& rects = rects500k();
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const int v = static_cast<int>(i++ % kMapSide);
        hits += std::find(rects.begin(), rects.end(), nav::WallRect{v, v, v, v}) != rects.end();
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_HoldsRect_Scan)->Unit(benchmark::kMicrosecond);

// The raster of the next plan after 50 steps of 9 proven tiles on the dense stale map: updated for
// those tiles against built afresh (the grid's constructor, what every new model cost before).
void BM_RasterAfter50Steps_Update(benchmark::State& state) {
    static const auto rects = stale_walls();
    nav::forget_proven_walkable();
    load(rects);
    (void)nav::plan_grid();
    long step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kPlanEvery; ++i) nav::clear_live_walls(clear_tiles(walker_at(step++ % 100'000)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(nav::plan_grid());
    }
}
BENCHMARK(BM_RasterAfter50Steps_Update)->Iterations(2000)->Unit(benchmark::kMicrosecond);  // 100,000 steps, all new ground

void BM_RasterAfter50Steps_Rebuild(benchmark::State& state) {
    static const auto rects = stale_walls();
    nav::forget_proven_walkable();
    load(rects);
    for (auto _ : state) {
        nav::PlanGrid grid(nav::wall_view());
        benchmark::DoNotOptimize(grid.memory_bytes());
    }
}
BENCHMARK(BM_RasterAfter50Steps_Rebuild)->Unit(benchmark::kMillisecond);

}  // namespace
