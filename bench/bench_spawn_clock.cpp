// The spawn clock's observation and the entity log against the agent link's decode of the same
// mobsnap reply: both run on every hunt picker pass, so neither may cost more than reading the
// snapshot they are fed. Each ratio benchmark alternates batches of the two sides in one loop and
// reports the median of the per-batch ratios (side / decode).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "boss_tracker/boss_tracker.h"
#include "logger/logger.h"
#include "logger/logger_internal.h"
#include "navigation/map_index.h"
#include "respawn/respawn.h"
#include "wire/wire.h"

namespace {

namespace fs = std::filesystem;
namespace rs = corvel::respawn;
namespace bt = corvel::boss_tracker;

constexpr int kRecords = 200;
constexpr int kKnownSlots = 500;
constexpr int kBatch = 50;
constexpr double kScale = 1000.0;

// A mobsnap reply of 200 monsters of spawn points (ids -1 .. -200), ten species, around the
// character at (152000, 98000), every one within vision.
std::string mobsnap_payload() {
    std::string s = "SELF\x02" "152000\x02" "98000";
    for (int i = 0; i < kRecords; ++i) {
        const std::string name = "Reed Wolf " + std::to_string(i % 10);
        s += "\x01" "E\x02" + std::to_string(-1 - i) + "\x02" "8\x02" + std::to_string(1000 + i) + "\x02" +
             std::to_string(132000 + (i % 20) * 2000) + "\x02" + std::to_string(78000 + (i / 20) * 4000) + "\x02" + name;
    }
    return s;
}

void quiet_files() {
    static bool done = false;
    if (done) return;
    done = true;
    const fs::path dir = fs::temp_directory_path() / "corvel-bench-spawn-clock";
    fs::create_directories(dir);
    corvel::logger::internal::set_log_dir_for_tests(dir);
    corvel::navigation::detail::set_map_data_dir_for_tests(dir);
}

// The store as a farm map holds it after a while: the 200 slots in view and 300 more far away.
void known_slots(const corvel::wire::EntitySnapshot& snap) {
    rs::detail::reset_for_tests();
    std::vector<std::pair<long long, rs::SpawnSlot>> slots;
    for (const auto& m : snap.mobs) {
        rs::SpawnSlot s;
        s.name = std::string(m.name);
        s.tile_x = 152.0 + (m.wx - 152000) / kScale;
        s.tile_y = 98.0 + (m.wy - 98000) / kScale;
        s.samples = {30.0, 31.0, 29.5};
        s.seen_count = 20;
        slots.emplace_back(m.id, s);
    }
    for (int i = kRecords; i < kKnownSlots; ++i) {
        rs::SpawnSlot s;
        s.name = "Far Bat " + std::to_string(i % 7);
        s.tile_x = 600.0 + i;
        s.tile_y = 600.0;
        s.seen_count = 3;
        slots.emplace_back(-1 - i, s);
    }
    rs::detail::set_slots("Bench Marsh", slots);
    // One pass first, so every slot counts as seen in this run, as in a steady patrol.
    rs::observe(snap.mobs, 152, 98, 152000, 98000, kScale, "Bench Marsh");
}

template <class Fn>
double batch_seconds(Fn&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class Side>
void ratio_against_decode(benchmark::State& state, Side&& side) {
    const std::string payload = mobsnap_payload();
    std::vector<double> ratios;
    double decode_total = 0.0, side_total = 0.0;
    for (auto _ : state) {
        const double decode = batch_seconds([&] {
            auto snap = corvel::wire::parse_snapshot(payload);
            benchmark::DoNotOptimize(snap);
        });
        const double other = batch_seconds(side);
        decode_total += decode;
        side_total += other;
        ratios.push_back(other / decode);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_ratio"] = ratios[ratios.size() / 2];
    state.counters["decode_us"] = decode_total / state.iterations() / kBatch * 1e6;
    state.counters["side_us"] = side_total / state.iterations() / kBatch * 1e6;
}

void BM_ObserveVersusDecode(benchmark::State& state) {
    quiet_files();
    const auto snap = corvel::wire::parse_snapshot(mobsnap_payload());
    if (!snap || snap->mobs.size() != kRecords) {
        state.SkipWithError("payload did not parse");
        return;
    }
    known_slots(*snap);
    ratio_against_decode(state, [&] { rs::observe(snap->mobs, 152, 98, 152000, 98000, kScale, "Bench Marsh"); });
}
BENCHMARK(BM_ObserveVersusDecode)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_CheckEntitiesVersusDecode(benchmark::State& state) {
    quiet_files();
    const auto snap = corvel::wire::parse_snapshot(mobsnap_payload());
    if (!snap || snap->mobs.size() != kRecords) {
        state.SkipWithError("payload did not parse");
        return;
    }
    bt::reset();
    const auto records = bt::records_of(*snap, true);
    bt::check_entities(records, snap->self, kScale);  // every name's first line written before timing
    ratio_against_decode(state, [&] { bt::check_entities(records, snap->self, kScale); });
}
BENCHMARK(BM_CheckEntitiesVersusDecode)->Iterations(200)->Unit(benchmark::kMillisecond);

// The same while the character walks: it steps one tile along a diagonal every pass, there and back,
// so the distance of nearly every record changes from one pass to the next and each of their lines is
// made anew. `changed_lines` counts the records whose rounded distance changed, per pass.
void BM_CheckEntitiesMovingVersusDecode(benchmark::State& state) {
    quiet_files();
    const auto snap = corvel::wire::parse_snapshot(mobsnap_payload());
    if (!snap || snap->mobs.size() != kRecords) {
        state.SkipWithError("payload did not parse");
        return;
    }
    bt::reset();
    const auto records = bt::records_of(*snap, true);
    constexpr int kLeg = 16;  // steps out before turning back
    std::vector<corvel::wire::WorldPos> walk;
    for (int i = 0; i < 2 * kLeg; ++i) {
        const int k = i < kLeg ? i : 2 * kLeg - i;
        const long long step = k * static_cast<long long>(kScale);
        walk.push_back(corvel::wire::WorldPos{snap->self.wx + step, snap->self.wy + step});
    }
    auto tiles = [&](const corvel::wire::WorldPos& self, const bt::EntityRecord& r) {
        const double dx = static_cast<double>(*r.wx - self.wx), dy = static_cast<double>(*r.wy - self.wy);
        return std::llround(std::sqrt(dx * dx + dy * dy) / kScale);
    };
    long changed = 0;
    for (std::size_t i = 0; i < walk.size(); ++i)
        for (const auto& r : records) changed += tiles(walk[i], r) != tiles(walk[(i + 1) % walk.size()], r);
    for (const auto& self : walk) bt::check_entities(records, self, kScale);  // every name's first line written
    std::size_t step = 0;
    ratio_against_decode(state, [&] {
        bt::check_entities(records, walk[step], kScale);
        step = (step + 1) % walk.size();
    });
    state.counters["changed_lines"] = static_cast<double>(changed) / static_cast<double>(walk.size());
}
BENCHMARK(BM_CheckEntitiesMovingVersusDecode)->Iterations(200)->Unit(benchmark::kMillisecond);

// What the entity log cannot leave out: one throttled logger call per record, every one folded.
void BM_FoldedLogLinesVersusDecode(benchmark::State& state) {
    quiet_files();
    std::vector<std::string> keys, messages;
    for (int i = 0; i < kRecords; ++i) {
        keys.push_back("entity.bench wolf " + std::to_string(i));
        messages.push_back("in vision: 'Bench Wolf " + std::to_string(i) + "' hp=1000 id=-1 7 tiles");
    }
    auto lines = [&] {
        for (int i = 0; i < kRecords; ++i) corvel::logger::log_every("entity", messages[i], keys[i], 120.0);
    };
    lines();
    ratio_against_decode(state, lines);
}
BENCHMARK(BM_FoldedLogLinesVersusDecode)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
