// Cost of matching one game line against a typical speech-handler pattern.
#include <benchmark/benchmark.h>

#include <string>

#include "base/regex.h"

namespace {

const corvel::Regex kPosition(R"((?P<x>\d+);(?P<y>\d+);(?P<map>[^;]+)$)");
const std::string kLine = "Your position: 120;45;Frostvale";
const std::string kOther = "You picked up 3 Large Red Potion.";

void BM_SearchHit(benchmark::State& state) {
    for (auto _ : state) {
        auto m = kPosition.search(kLine);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_SearchHit);

void BM_SearchHitWithGroups(benchmark::State& state) {
    for (auto _ : state) {
        auto m = kPosition.search(kLine);
        std::string x = m->group("x"), y = m->group("y"), map = m->group("map");
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BM_SearchHitWithGroups);

void BM_SearchMiss(benchmark::State& state) {
    for (auto _ : state) {
        auto m = kPosition.search(kOther);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_SearchMiss);

void BM_FullmatchCaseless(benchmark::State& state) {
    static const corvel::Regex re(R"((\d+)\s+(Large Red Potion|Large Blue Potion)(?: \(restricted\))?)",
                                  corvel::Regex::IGNORECASE);
    const std::string line = "12 large red potion (restricted)";
    for (auto _ : state) {
        auto m = re.fullmatch(line);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_FullmatchCaseless);

}  // namespace
