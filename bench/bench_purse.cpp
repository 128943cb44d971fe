// The purse's two speech handlers on the dispatcher's hot path: 1,000 mixed game lines through a
// farming run's other handlers, without and with the balance and price handlers, side by side in
// one run. Goal: with them at most 10 % more time per line (the price pattern is tried on every line).
// Two mixes: a normal farming run's lines (normal_run_lines.h: one balance line in 100, no shop row)
// and the shop-heavy mix of the first measurement (a balance line and a shop row in every 16).
//
//   taskset -c 3 build/bench/bench_purse          # the ratios are printed at the end
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "purse/purse.h"
#include "speech/dispatch.h"

#include "normal_run_lines.h"

namespace {

namespace sp = corvel::speech;

// A farming run's handlers other than the purse's.
const std::vector<const char*> kOthers = {
    R"((?:^|;)(\d+);(\d+);([^;]+)$)", R"(^(\d+)\s+(.*?)\s+(Red|Blue)\s+Potion(?: \(restricted\))?$)",
    "connection (?:lost|closed|interrupted)", "server (?:maintenance|will restart)", "^You were killed by (.*?)$",
    "about to damage$", "overweight", R"(^You drank (?:a|an) (.*?) Potion)", "your pet has died", "^Chest",
    "Critical", "Dodge", R"(^(\w+) whispers: (.*)$)", "has appeared", "your bag is full", "successfully Sold",
    R"(^(.+) is targeting you)", R"(^(\d+)\s*;\s*(\d+)$)",
};

std::vector<std::string> shop_heavy_lines() {
    // A farming stream: position and stat replies, fight lines, chat, pickups; one balance line and
    // one shop row in sixteen (a shop listing's burst is rarer still). A shop's price does not change,
    // so the rows repeat what the purse already holds.
    const std::vector<std::string> shapes = {
        "71818; 64000", "Market Street;Brightwater;{};98;Brightwater", "You hit Forest Wolf for {} damage",
        "Forest Wolf hits you for 321", "Forest Wolf; {} HP; 12 Yard", "buff 2; 30; 45",
        "You picked up {} Large Red Potion", "Ellen says: the market is busy today; see you at the square",
        "3;Large Red Potion", "Critical hit on Forest Wolf for {}", "Forest Wolf dodged", "arnebia: 10,667",
        "  Storm Bear has appeared  ", "You drank a Large Red Potion", "Iron Sword about to damage",
        "Pet Rice Roll;unit price 1,000 arnebia;stock 99",
    };
    std::vector<std::string> out;
    for (size_t i = 0; i < 1000; ++i) {
        std::string s = shapes[i % shapes.size()];
        if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, std::to_string(100 + i % 900));
        out.push_back(std::move(s));
    }
    return out;
}

void install(bool with_purse) {
    sp::clear_handlers();
    if (with_purse) (void)corvel::purse::detail::register_handlers();
    for (const char* p : kOthers) sp::add_handler(p, [](const corvel::RegexMatch&) {});
}

std::vector<std::string> lines_of(bool shop_heavy) {
    return shop_heavy ? shop_heavy_lines() : corvel_bench::normal_run_lines(1000);
}

void BM_Dispatch(benchmark::State& state) {
    install(state.range(0) != 0);
    const auto lines = lines_of(state.range(1) != 0);
    for (auto _ : state)
        for (const auto& line : lines) sp::dispatch(line);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_Dispatch)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"purse", "shop_heavy"})->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Seconds per line, best of five rounds of 100 passes.
double per_line(const std::vector<std::string>& lines, bool with_purse) {
    install(with_purse);
    double best = 1e9;
    for (int k = 0; k < 5; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < 100; ++r)
            for (const auto& line : lines) sp::dispatch(line);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 100000.0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // The price lines wake the purse's writer: its saves go nowhere rather than into a root folder.
    corvel::purse::detail::price_file_hook().set([] { return std::filesystem::path("/dev/null/none"); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const bool shop_heavy : {false, true}) {
        const auto lines = lines_of(shop_heavy);
        const double without = per_line(lines, false), with = per_line(lines, true);
        std::printf("%s: per line %.0f ns without the purse, %.0f ns with it: %+.1f %% (goal: at most +10 %%)\n",
                    shop_heavy ? "shop-heavy mix" : "normal run", without * 1e9, with * 1e9,
                    (with / without - 1.0) * 100.0);
    }
    benchmark::Shutdown();
    return 0;
}
