// The hazard watch and the explorer's pocket search against what they sit beside:
// - notify_position with 50 zones armed (the tile between two of them, in none) beside the
//   position handler's parse of the same spoken line (the pattern search and its three fields);
// - the pocket search over 401 x 401 tiles (a third explored, walls from the wall model) beside a bare
//   is_wall scan of the same bounds.
//
//   taskset -c 6 build/bench/bench_hazards --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Goals: notify_over_parse at most 0.1; clusters_over_scan at most 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/regex.h"
#include "navigation/position.h"
#include "navigation/wall_list.h"
#include "navigation/wall_queries.h"
#include "patrol/explorer_rules.h"
#include "patrol/hazard_watch.h"
#include "patrol/hazard_zones.h"
#include "patrol/state.h"

namespace {

namespace nav = corvel::navigation;
namespace pt = corvel::patrol;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void arm_fifty_zones() {
    auto& s = pt::internal::state();
    auto zones = std::make_shared<std::vector<corvel::TileRect>>();
    for (int i = 0; i < 50; ++i) zones->push_back({i * 8, i * 8 + 5, 300, 305});
    pt::publish_zones(zones);
    s.hazard_running.store(true);
    std::lock_guard g(s.hazard_region_mu);
    s.hazard_region = "marsh";
    s.hazard_region_lower.store(std::make_shared<const std::string>("marsh"));
}

void NotifyBesideParse(benchmark::State& state) {
    arm_fifty_zones();
    static const corvel::Regex pattern{std::string(nav::POSITION_LINE_PATTERN)};
    const std::string line = "Fen Road;Reed Marsh;152;98;North Reed Marsh";
    const std::string map_name = "North Reed Marsh";  // the handler hands over the name it has parsed
    constexpr int kRounds = 1000;
    double notify_s = 0, parse_s = 0;
    long long sink = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            auto m = pattern.search(line);
            sink += std::stoi(m->group(1)) + std::stoi(m->group(2)) + static_cast<long long>(m->group(3).size());
        }
        auto t1 = Clock::now();
        for (int i = 0; i < kRounds; ++i) pt::notify_position(158 + (i & 1), 303, map_name);
        auto t2 = Clock::now();
        parse_s += seconds(t1 - t0);
        notify_s += seconds(t2 - t1);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["notify_ns"] = 1e9 * notify_s / (state.iterations() * double(kRounds));
    state.counters["parse_ns"] = 1e9 * parse_s / (state.iterations() * double(kRounds));
    state.counters["notify_over_parse"] = notify_s / parse_s;
    pt::internal::state().hazard_running.store(false);
}
BENCHMARK(NotifyBesideParse)->Unit(benchmark::kMillisecond);

void ClustersBesideIsWallScan(benchmark::State& state) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pos(0, 400), len(0, 15);
    for (int i = 0; i < 400; ++i) {
        const int x = pos(rng), y = pos(rng);
        nav::walls().append({x, x + len(rng), y, y + 2});
    }
    pt::TileHashSet explored;
    for (int y = 0; y <= 400; ++y)
        for (int x = 0; x <= 400; ++x)
            if ((x + y) % 3 == 0) explored.insert({x, y});
    const corvel::TileRect bounds{0, 400, 0, 400};
    double scan_s = 0, clusters_s = 0;
    long long sink = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int y = bounds.y0; y <= bounds.y1; ++y)
            for (int x = bounds.x0; x <= bounds.x1; ++x) sink += nav::is_wall(x, y);
        auto t1 = Clock::now();
        auto pockets = pt::unknown_clusters(bounds, explored, {}, [](int x, int y) { return nav::is_wall(x, y); }, 25);
        auto t2 = Clock::now();
        sink += static_cast<long long>(pockets.size());
        scan_s += seconds(t1 - t0);
        clusters_s += seconds(t2 - t1);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["scan_ms"] = 1e3 * scan_s / state.iterations();
    state.counters["clusters_ms"] = 1e3 * clusters_s / state.iterations();
    state.counters["clusters_over_scan"] = clusters_s / scan_s;
}
BENCHMARK(ClustersBesideIsWallScan)->Unit(benchmark::kMillisecond);

}  // namespace
