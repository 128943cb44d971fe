// One NPC-atlas sweep of a snapshot with 200 other entities (a dozen service NPCs among players, pets
// and monsters) beside the decode of the same mobsnap reply. The sweep runs on the fetching thread
// under mob vision's fill lock, so it should cost at most half the decode. The sweep is measured in
// its steady state: every NPC already recorded on its tile, so nothing is written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include <fmt/format.h>

#include "navigation/map_index.h"
#include "npc_atlas/npc_atlas.h"
#include "shared_state/position.h"
#include "wire/wire.h"

namespace {

namespace na = corvel::npc_atlas;

constexpr int kOthers = 200;

// "SELF wx wy" and one "E id f hp wx wy name" per entity, records split by U+0001, fields by U+0002.
const std::string& payload() {
    static const std::string& p = *[] {
        auto* s = new std::string;
        const std::string rs = "\x01", fs = "\x02";
        s->append("SELF").append(fs).append("250000").append(fs).append("250000");
        std::mt19937 rng(41);
        std::uniform_int_distribution<int> off(-50000, 50000);
        const char* services[] = {"Grocer", "Pharmacist", "Storehouse Keeper", "Shard Broker",
                                  "Potion Merchant Magnus", "Envoy of the North"};
        for (int i = 0; i < kOthers; ++i) {
            std::string name;
            long long id = 7001 + i, hp = 5000;
            int f = 1;
            if (i < 12) {
                name = fmt::format("{} {}", services[i % 6], i);
                hp = 9'000'000, f = 2;
            } else if (i % 5 == 0) {
                name = fmt::format("Bog Rat {}", i), id = -1000 - i, hp = 300, f = 8;
            } else {
                name = fmt::format("Wanderer{} the Bold", i);
            }
            *s += rs + fmt::format("E{}{}{}{}{}{}{}{}{}{}{}{}", fs, id, fs, f, fs, hp, fs, 250000 + off(rng), fs,
                                   250000 + off(rng), fs, name);
        }
        return s;
    }();
    return p;
}

void set_up_sweeps() {
    static bool done = [] {
        const auto dir = std::filesystem::temp_directory_path() / fmt::format("corvel-bench-npc-{}", ::getpid());
        std::filesystem::create_directories(dir);
        corvel::navigation::detail::set_map_data_dir_for_tests(dir);
        corvel::shared_state::position().x.store(250);
        corvel::shared_state::position().y.store(250);
        corvel::shared_state::set_current_map("Brightwater");
        return true;
    }();
    (void)done;
}

void BM_DecodeMobsnap(benchmark::State& state) {
    for (auto _ : state) {
        auto snap = corvel::wire::parse_snapshot(payload());
        benchmark::DoNotOptimize(snap);
    }
}
BENCHMARK(BM_DecodeMobsnap);

void BM_NpcAtlasSweep(benchmark::State& state) {
    set_up_sweeps();
    const auto snap = corvel::wire::parse_snapshot(payload());
    for (int i = 0; i < 3; ++i) {  // confirm and record every NPC first
        na::detail::set_last_observe(0.0);
        na::observe(*snap);
    }
    for (auto _ : state) {
        na::detail::set_last_observe(0.0);
        na::observe(*snap);
    }
}
BENCHMARK(BM_NpcAtlasSweep);

}  // namespace
