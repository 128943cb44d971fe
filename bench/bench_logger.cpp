// The logger on poll-loop paths: a folded log_every call, a log line the level test drops, and a
// log_changed call with an unchanged value. None of these may touch a file or the console. And one
// line that is written (console sink, root log opened, appended to and closed), the price of every
// decision line.
//
//   build/bench/bench_logger --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/console.h"

#include "logger/logger.h"
#include "logger/logger_internal.h"

namespace {

namespace logger = corvel::logger;

void setup() {
    // The root log goes to a scratch folder; the settings store counts as up with defaults.
    logger::internal::set_log_dir_for_tests(std::filesystem::temp_directory_path());
    logger::internal::set_settings_probe_for_tests([] { return true; });
    logger::reset();
}

void BM_LogEveryFolded(benchmark::State& state) {
    setup();
    logger::log_every("nav", "no movement", "nav.nomove", 1e9);  // the one emitted line
    for (auto _ : state) benchmark::DoNotOptimize(logger::log_every("nav", "no movement", "nav.nomove", 1e9));
}
BENCHMARK(BM_LogEveryFolded);

void BM_LogDroppedByLevel(benchmark::State& state) {
    setup();
    for (auto _ : state) logger::log("nav", "tile 12,40 walkable", logger::TRACE);
}
BENCHMARK(BM_LogDroppedByLevel);

void BM_LogChangedUnchanged(benchmark::State& state) {
    setup();
    logger::log_changed("health", "hp 100", "health.hp", "100", 1e9);
    for (auto _ : state) benchmark::DoNotOptimize(logger::log_changed("health", "hp 100", "health.hp", "100", 1e9));
}
BENCHMARK(BM_LogChangedUnchanged);

// Two texts in turn, so the repeat check lets every line through.
void BM_LogWrittenLine(benchmark::State& state) {
    setup();
    corvel::console::set_sink([](const std::string&) {});
    const auto dir = std::filesystem::temp_directory_path() / ("corvel-bench-logger-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    logger::internal::set_log_dir_for_tests(dir);
    bool odd = false;
    for (auto _ : state) {
        logger::log("procs", odd ? "Dodge heard, Suppress pending" : "Dodged attack heard, Vengeance window open");
        odd = !odd;
    }
    corvel::console::flush(5.0);
    corvel::console::set_sink(nullptr);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LogWrittenLine);

}  // namespace
