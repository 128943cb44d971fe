// One hunt-picker ranking of 200 monsters on a 500x500 map (walking costs for every candidate, the
// picker's score, the sorted tile check) against one walking-distance flood of the same radius: the
// costs come from one shared flood, so a pass should cost at most 3x the flood alone. Both sides
// start with navigation's flood cache empty, as a pass one second after the last does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "navigation/flood.h"
#include "navigation/wall_list.h"
#include "patrol/scoring.h"
#include "patrol/vision_tiles.h"
#include "patrol/walk_cost.h"

namespace {

namespace nav = corvel::navigation;
namespace pt = corvel::patrol;

constexpr int kMap = 500;
constexpr int kMobs = 200;
constexpr double kScale = 1000.0;
constexpr int kPx = 250, kPy = 250;
constexpr double kPi = 250000.0, kPj = 250000.0;

struct World {
    std::deque<std::string> names;
    std::deque<corvel::wire::MobEntry> mobs;
    std::vector<pt::HuntCandidate> cands;
};

// The map's border, 300 small wall blocks, and 200 monsters within 54 tiles (radius 109..110).
World& world() {
    static World& w = *[] {
        auto* w = new World;
        std::mt19937 rng(25);
        nav::walls().clear();
        nav::walls().append({0, kMap - 1, 0, 0});
        nav::walls().append({0, kMap - 1, kMap - 1, kMap - 1});
        nav::walls().append({0, 0, 0, kMap - 1});
        nav::walls().append({kMap - 1, kMap - 1, 0, kMap - 1});
        std::uniform_int_distribution<int> at(140, 360), len(1, 6);
        for (int i = 0; i < 300; ++i) {
            const int x = at(rng), y = at(rng);
            if (std::abs(x - kPx) < 3 && std::abs(y - kPy) < 3) continue;
            nav::walls().append({x, x + len(rng), y, y + len(rng)});
        }
        std::uniform_real_distribution<double> off(-38.0, 38.0);
        for (int i = 0; i < kMobs; ++i) {
            const double dx = off(rng), dy = off(rng);
            w->names.push_back("Reed Wolf " + std::to_string(i % 10));
            corvel::wire::MobEntry m;
            m.id = -1 - i;
            m.hp = 100;
            m.wx = std::llround(kPi + dx * kScale);
            m.wy = std::llround(kPj + dy * kScale);
            m.name = w->names.back();
            w->mobs.push_back(m);
            w->cands.push_back(pt::HuntCandidate{&w->mobs.back(), nullptr, std::hypot(dx, dy), false});
        }
        return w;
    }();
    return w;
}

double far_of(const std::vector<pt::HuntCandidate>& cands) {
    double far = 0;
    for (const auto& c : cands) far = std::max(far, *c.d);
    return far;
}

void BM_PickerRanking(benchmark::State& state) {
    auto& w = world();
    for (auto _ : state) {
        nav::clear_flood_cache();
        const auto walk = pt::walk_cost_fn(kPx, kPy, kPi, kPj, kScale, w.cands);
        const pt::PickerScore score(w.cands, kScale, walk ? &*walk : nullptr, {}, 60.0);
        std::vector<std::pair<double, std::size_t>> order;
        order.reserve(w.cands.size());
        for (std::size_t i = 0; i < w.cands.size(); ++i) order.emplace_back(score(w.cands[i]), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& c = w.cands[order[k].second];
            benchmark::DoNotOptimize(pt::validate_target_tile(kPx + (c.wx() - kPi) / kScale, kPy + (c.wy() - kPj) / kScale));
        }
        benchmark::DoNotOptimize(order);
    }
    state.counters["radius"] = pt::walk_cost_radius(far_of(w.cands));
}
BENCHMARK(BM_PickerRanking)->Unit(benchmark::kMicrosecond);

void BM_OneFlood(benchmark::State& state) {
    auto& w = world();
    const int radius = pt::walk_cost_radius(far_of(w.cands));
    for (auto _ : state) {
        nav::clear_flood_cache();
        benchmark::DoNotOptimize(nav::walk_cost_map(kPx, kPy, radius));
    }
    state.counters["radius"] = radius;
}
BENCHMARK(BM_OneFlood)->Unit(benchmark::kMicrosecond);

}  // namespace
