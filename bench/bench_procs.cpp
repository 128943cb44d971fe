// The cost of the proc engine's three speech handlers on a burst of game lines: 1,000 mixed lines
// through the handlers a farming run registers, without and with the proc handlers, side by side in
// one run. Goal: at most 10 % more per line. Three mixes: a normal run's lines (normal_run_lines.h:
// 4 trigger lines in 100, 2 of them logged), the same without any trigger line (the handlers' cost
// in the dispatcher alone), and the dense mix of the first measurement (3 trigger lines in 16, 2 of
// them logged: six times a normal run's share).
//
//   taskset -c 3 build/bench/bench_procs       # BM_ProcHandlersCost/<mix> prints the extra per line
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/console.h"
#include "base/regex.h"
#include "config/config.h"
#include "logger/logger_internal.h"
#include "procs/procs.h"
#include "speech/dispatch.h"

#include "normal_run_lines.h"

namespace {

namespace sp = corvel::speech;

struct HandlerRow {
    const char* pattern;
    bool caseless;
};

// What a farming run registers before the proc engine arms (load-time handlers, feature switches).
const std::vector<HandlerRow> kRunHandlers = {
    {R"((?:^|;)(\d+);(\d+);([^;]+)$)", true},
    {R"(^You have (\d+) arnebia$)", true},
    {R"((\d+)\s+(.*?)\;\s+Unit\s+price\s+(\d+)\s+arnebia)", true},
    {R"(^(\d+)\s+(.*?)\s+(Red|Blue)\s+Potion(?: \(restricted\))?$)", true},
    {"connection (?:lost|closed|interrupted)", true},
    {"server (?:maintenance|will restart)", true},
    {"^You were killed by (.*?)$", false},
    {"^Please select your respawn method$", false},
    {"about to damage$", true},
    {"overweight", true},
    {R"(^You drank (?:a|an) (.*?) Potion)", true},
    {"your pet has died", true},
    {R"(^(\w+) whispers: (.*)$)", true},
    {"has appeared", true},
    {"your bag is full", true},
    {R"(^(.+) is targeting you)", true},
    {"second tab|first tab", true},
    {R"(^(\d+)\s*;\s*(\d+)$)", true},
};

std::vector<std::string> dense_lines(size_t n) {
    const std::vector<std::string> shapes = {
        "71818; 64000", "Market Street;Brightwater;{};98;Brightwater", "You hit Forest Wolf for {} damage",
        "Forest Wolf hits you for 321", "Forest Wolf;85 Health Percentage;6 Yard", "Critical hit {}",
        "You picked up {} Large Red Potion", "Ellen says: the market is busy today", "Dodge",
        "You have {} arnebia", "  Storm Bear has appeared  ", "Dodged attack", "Iron Sword about to damage",
        "12 Spirit Herb; Unit price {} arnebia", "45;87.0;97.4", "first tab",
    };
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
        std::string s = shapes[i % shapes.size()];
        if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, std::to_string(100 + i % 900));
        out.push_back(std::move(s));
    }
    return out;
}

// The run's handlers, the settings of a class with all three triggered specials, the console quiet.
void set_up(bool with_procs) {
    static bool once = [] {
        corvel::console::set_sink([](const std::string&) {});
        corvel::logger::internal::set_log_dir_for_tests(std::filesystem::temp_directory_path() /
                                                        ("corvel-bench-procs-" + std::to_string(::getpid())));
        corvel::logger::internal::set_settings_probe_for_tests([] { return true; });
        for (auto [k, v] : {std::pair{"pyroblast_key", "3"}, {"suppress_key", "q"}, {"vengeance_key", "e"}})
            corvel::config::set(k, std::string(v));
        return true;
    }();
    (void)once;
    sp::clear_handlers();
    for (const auto& h : kRunHandlers)
        sp::add_handler(h.pattern, [](const corvel::RegexMatch&) {}, h.caseless ? corvel::Regex::IGNORECASE : corvel::Regex::NONE);
    if (with_procs) corvel::procs::arm();  // once installed, arm puts the three back after the clear
}

enum Mix { NORMAL = 0, NO_TRIGGERS = 1, DENSE = 2 };

std::vector<std::string> lines_of(Mix mix) {
    if (mix == DENSE) return dense_lines(1000);
    return corvel_bench::normal_run_lines(1000, mix == NORMAL);
}

void run_lines(benchmark::State& state, bool with_procs) {
    set_up(with_procs);
    const auto lines = lines_of(static_cast<Mix>(state.range(0)));
    for (auto _ : state)
        for (const auto& line : lines) sp::dispatch(line);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
    state.counters["handlers"] = static_cast<double>(sp::handler_count());
}

void BM_DispatchRunHandlers(benchmark::State& state) { run_lines(state, false); }
void BM_DispatchRunAndProcHandlers(benchmark::State& state) { run_lines(state, true); }
BENCHMARK(BM_DispatchRunHandlers)->ArgName("mix")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_DispatchRunAndProcHandlers)->ArgName("mix")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Both timed by hand, interleaved, best of five each, so the ratio comes from one stretch of machine.
double ns_per_line(const std::vector<std::string>& lines, bool with_procs) {
    set_up(with_procs);
    const int rounds = 50;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const auto& line : lines) sp::dispatch(line);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / (rounds * 1000.0);
}

// mix 0: a normal run, 1: the same without trigger lines, 2: the dense mix.
void BM_ProcHandlersCost(benchmark::State& state) {
    const auto lines = lines_of(static_cast<Mix>(state.range(0)));
    double without = 1e18, with = 1e18;
    for (auto _ : state) {
        for (int k = 0; k < 5; ++k) {
            without = std::min(without, ns_per_line(lines, false));
            with = std::min(with, ns_per_line(lines, true));
        }
    }
    state.counters["ns/line without"] = without;
    state.counters["ns/line with"] = with;
    state.counters["extra %"] = 100.0 * (with - without) / without;
}
BENCHMARK(BM_ProcHandlersCost)->ArgName("mix")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
