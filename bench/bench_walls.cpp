// The wall test through the bucket index against a linear scan of the same rectangles, and the
// walking-distance flood at the hunt picker's largest radius.
//
//   build/bench/bench_walls --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goals: is_wall at least 50 times faster than the scan over 50,000 rectangles; one flood at radius 110
// under a tenth of the flood cache's 1 s lifetime (the "ratio_to_ttl" counter).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "navigation/flood.h"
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

}  // namespace
