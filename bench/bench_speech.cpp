// The speech dispatcher on a burst of game lines: 1,000 lines through 30 handlers, against a Python loop
// over the same lines and patterns with `re` in the same run, and the memory of 1,000,000 lines. Then
// the handlers later features add to the import-time ones (the obstacle words' one alternation of 300
// words, the item rows, the repair warnings, chat's private-message, team-add and pop-up handlers),
// against the import-time handlers alone, and that one alternation against 300 one-word handlers.
//
//   taskset -c 3 build/bench/bench_speech         # all of them; the speed-ups are printed at the end
//   build/bench/bench_speech --benchmark_filter=Dispatch
//   build/bench/bench_speech --benchmark_filter=ImportTime
//
// The Python reference does what the dispatcher does per line (strip, last line, a 50-entry history,
// a transcript line, every handler's search and a call for each match) with compiled `re` patterns;
// it runs as /usr/bin/python3 in a child process, timed there with time.perf_counter. A real run
// writes every line to the speech transcript, so both sides do (the Python side into a buffered file,
// stamped in the transcript's format, its "HH:MM:SS" made once a second as the engine makes it); the
// "bare" figures leave the transcript out on both sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "actions/menu_flags.h"
#include "base/clock.h"
#include "base/regex.h"
#include "chat/chat.h"
#include "chat/sends.h"
#include "navigation/position.h"
#include "package/obstacles.h"
#include "purse/purse.h"
#include "repair/repair.h"
#include "session_log/session_log.h"
#include "speech/dispatch.h"
#include "stats/stats.h"

namespace {

namespace sp = corvel::speech;

struct HandlerRow {
    const char* pattern;
    bool caseless;
};

// What the system registers during a farming run: load-time handlers, feature switches, waiters.
const std::vector<HandlerRow> kHandlers = {
    {R"((?:^|;)(\d+);(\d+);([^;]+)$)", true},                       // spoken position line
    {R"(^You have (\d+) arnebia$)", true},                          // purse balance
    {R"((\d+)\s+(.*?)\;\s+Unit\s+price\s+(\d+)\s+arnebia)", true},  // shop price
    {R"(^(\d+)\s+(.*?)\s+(Red|Blue)\s+Potion(?: \(restricted\))?$)", true},  // bag item row
    {"connection (?:lost|closed|interrupted)", true},
    {"server (?:maintenance|will restart)", true},
    {"^You were killed by (.*?)$", false},
    {"^Please select your respawn method$", false},
    {"about to damage$", true},
    {"overweight", true},
    {R"(^You drank (?:a|an) (.*?) Potion)", true},
    {"your pet has died", true},
    {R"(^(\d+)\s+HP$)", false},
    {"^Chest", false},
    {"Critical", false},
    {"Dodge", false},
    {R"(^(\w+) whispers: (.*)$)", true},
    {R"(^(\w+) invites you to (?:a|the) team)", true},
    {"has appeared", true},
    {R"(\bbarrel\b)", true},
    {"your bag is full", true},
    {"lack of vitality", true},
    {"^The equipment is Equipped", false},
    {"Respawn back to the City", true},
    {"^Today remaining", false},
    {R"(upgrading\s+requires\s+(\d+)\s+experience)", true},
    {"successfully Sold", true},
    {R"(^(.+) is targeting you)", true},
    {R"(^(\d+)% EXP bonus)", true},
    {R"(^(\d+)\s*;\s*(\d+)$)", true},  // an HP query waiter
};

std::vector<std::string> game_lines(size_t n) {
    const std::vector<std::string> shapes = {
        "71818; 64000",
        "Market Street;Brightwater;{};98;Brightwater",
        "You hit Forest Wolf for {} damage",
        "Forest Wolf hits you for 321",
        "Forest Wolf; {} HP; 12 Yard",
        "buff 2; 30; 45",
        "You picked up {} Large Red Potion",
        "Ellen says: the market is busy today",
        "3;Large Red Potion",
        "Critical hit on Forest Wolf for {}",
        "Forest Wolf dodged",
        "You have {} arnebia",
        "  Storm Bear has appeared  ",
        "You drank a Large Red Potion",
        "Iron Sword about to damage",
        "12 Spirit Herb; Unit price {} arnebia",
    };
    std::vector<std::string> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        std::string s = shapes[i % shapes.size()];
        if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, std::to_string(100 + i % 900));
        out.push_back(std::move(s));
    }
    return out;
}

size_t g_matches = 0;
double g_py_rate = 0.0;
double g_py_bare_rate = 0.0;

std::string scratch(const char* what) {
    return (std::filesystem::temp_directory_path() / fmt::format("corvel-bench-speech-{}-{}", ::getpid(), what)).string();
}

// A run with its transcript open for the scope, in a scratch folder.
class OpenTranscript {
public:
    OpenTranscript() {
        corvel::session_log::detail::set_logs_dir_for_tests(scratch("logs"));
        corvel::session_log::begin("bench");
    }
    ~OpenTranscript() {
        corvel::session_log::end();
        std::filesystem::remove_all(scratch("logs"));
    }
};

void install_handlers() {
    sp::clear_handlers();
    for (const auto& h : kHandlers)
        sp::add_handler(h.pattern, [](const corvel::RegexMatch&) { ++g_matches; },
                        h.caseless ? corvel::Regex::IGNORECASE : corvel::Regex::NONE);
}

long rss_kb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_Dispatch1000Lines30Handlers(benchmark::State& state) {
    OpenTranscript transcript;
    install_handlers();
    const auto lines = game_lines(1000);
    for (auto _ : state)
        for (const auto& line : lines) sp::dispatch(line);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
    state.counters["lines/s"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["matches/line"] = static_cast<double>(g_matches) / (1000.0 * static_cast<double>(state.iterations()));
    g_matches = 0;
}
BENCHMARK(BM_Dispatch1000Lines30Handlers)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The C++ rate once more, timed by hand (best of five, as the Python side) so the speed-up can be
// printed in the same run.
double cpp_rate(bool with_transcript) {
    std::optional<OpenTranscript> transcript;
    if (with_transcript) transcript.emplace();
    install_handlers();
    const auto lines = game_lines(1000);
    double best = 0.0;
    for (int k = 0; k < 5; ++k) {
        const int rounds = 100;
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r)
            for (const auto& line : lines) sp::dispatch(line);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, rounds * 1000.0 / secs);
    }
    return best;
}

const char* kPythonLoop = R"PY(
import collections, re, sys, time
lines, rows = [], []
with open(sys.argv[1], encoding="utf-8") as f:
    for row in f.read().split("\n"):
        kind, _, rest = row.partition("\t")
        if kind == "H":
            ci, _, pattern = rest.partition("\t")
            rows.append((pattern, ci == "1"))
        elif kind == "L":
            lines.append(rest)
matches = [0]
def hit(m):
    matches[0] += 1
handlers = [(re.compile(p, re.IGNORECASE if ci else 0), hit) for p, ci in rows]
history = collections.deque(maxlen=50)
state = {"last": ""}
sfh = open(sys.argv[2], "a", encoding="utf-8") if sys.argv[2] != "-" else None
clock = {"second": -1, "hms": ""}
def speech_line(text):
    if sfh is None:
        return
    # As the engine does: the local "HH:MM:SS" made once a wall second, the milliseconds every line.
    ms = time.time_ns() // 1_000_000
    second = ms // 1000
    if second != clock["second"]:
        clock["second"] = second
        clock["hms"] = time.strftime("%H:%M:%S", time.localtime(second))
    sfh.write(f"{clock['hms']}.{ms % 1000:03d}  {text}\n")
def dispatch(text):
    text = text.strip()
    if not text:
        return
    state["last"] = text
    state["t"] = time.monotonic()
    speech_line(text)
    history.append((text, time.monotonic()))
    for pattern, cb in list(handlers):
        m = pattern.search(text)
        if m:
            cb(m)
best = 0.0
for _ in range(5):
    t0 = time.perf_counter()
    for _ in range(20):
        for line in lines:
            dispatch(line)
    rate = 20 * len(lines) / (time.perf_counter() - t0)
    best = max(best, rate)
print(f"{best:.1f} {matches[0] / (100 * len(lines)):.3f}")
)PY";

// One Python run: lines a second (best of five) and matches a line.
std::pair<double, double> python_rate(const std::string& script_path, const std::string& table_path,
                                      const std::string& transcript) {
    std::string cmd = "/usr/bin/python3 " + script_path + " " + table_path + " " + transcript;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[128] = {0};
    double rate = 0, per_line = 0;
    if (p && std::fgets(buf, sizeof buf, p)) std::sscanf(buf, "%lf %lf", &rate, &per_line);
    if (p) ::pclose(p);
    return {rate, per_line};
}

void BM_PythonReLoop(benchmark::State& state) {
    std::string table_path = scratch("table.txt"), script_path = scratch("loop.py");
    {
        std::ofstream table(table_path);
        for (const auto& h : kHandlers) table << "H\t" << (h.caseless ? 1 : 0) << '\t' << h.pattern << '\n';
        for (const auto& line : game_lines(1000)) table << "L\t" << line << '\n';
    }
    std::ofstream(script_path) << kPythonLoop;
    const std::string transcript = scratch("py.speech.log");
    for (auto _ : state) {
        auto [rate, per_line] = python_rate(script_path, table_path, transcript);
        g_py_rate = rate;
        g_py_bare_rate = python_rate(script_path, table_path, "-").first;
        state.counters["lines/s"] = rate;
        state.counters["bare_lines/s"] = g_py_bare_rate;
        state.counters["matches/line"] = per_line;
    }
    std::remove(table_path.c_str());
    std::remove(script_path.c_str());
    std::remove(transcript.c_str());
}
BENCHMARK(BM_PythonReLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SpeedUpOverPython(benchmark::State& state) {
    double cpp = 0.0, cpp_bare = 0.0;
    for (auto _ : state) {
        cpp = cpp_rate(true);
        cpp_bare = cpp_rate(false);
    }
    state.counters["cpp_lines/s"] = cpp;
    state.counters["python_lines/s"] = g_py_rate;
    state.counters["speed_up"] = g_py_rate > 0 ? cpp / g_py_rate : 0.0;
    state.counters["cpp_bare_lines/s"] = cpp_bare;
    state.counters["python_bare_lines/s"] = g_py_bare_rate;
    state.counters["bare_speed_up"] = g_py_bare_rate > 0 ? cpp_bare / g_py_bare_rate : 0.0;
}
BENCHMARK(BM_SpeedUpOverPython)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000,000 distinct lines: the history is bounded and nothing else grows.
void BM_MemoryOver1MLines(benchmark::State& state) {
    OpenTranscript transcript;
    install_handlers();
    const auto shapes = game_lines(1000);
    long after_warmup = 0, at_end = 0;
    for (auto _ : state) {
        std::string line;
        for (int i = 0; i < 1'000'000; ++i) {
            line = shapes[i % shapes.size()];
            line += " #" + std::to_string(i);
            sp::dispatch(line);
            if (i == 100'000) after_warmup = rss_kb();
        }
        at_end = rss_kb();
    }
    state.counters["rss_growth_kb"] = static_cast<double>(at_end - after_warmup);
    state.counters["rss_end_kb"] = static_cast<double>(at_end);
    state.counters["history"] = static_cast<double>(sp::utterances_since(0.0).size());
}
BENCHMARK(BM_MemoryOver1MLines)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- what features add to the import-time handlers ----------------------------------------------

// 300 obstacle words, as a farm script might name them: one- and two-word names of things.
std::vector<std::string> obstacle_words() {
    const char* first[] = {"stone", "iron", "old", "broken", "great", "mossy", "rotten", "sealed", "twisted", "frozen",
                           "black", "red", "tall", "low", "narrow"};
    const char* second[] = {"wall", "gate", "fence", "rock", "tree", "crate", "barrel", "cart", "pillar", "statue",
                            "root", "boulder", "door", "log", "well", "stump", "altar", "ladder", "cage", "bench"};
    std::vector<std::string> out;
    for (const char* b : second) out.emplace_back(b);
    for (const char* a : first)
        for (const char* b : second)
            if (out.size() < 300) out.push_back(std::string(a) + " " + b);
    return out;
}

// The game lines of a farm with its pickups: the lines above, one in ten an item row, and now and then
// a line that holds an obstacle word.
std::vector<std::string> farm_lines(size_t n) {
    const std::vector<std::string> rows = {"1,125 Gold Coin", "3 Arnebia", "80 Large Red Potion", "2 Level 1 Ruby Shard",
                                           "5 Pet Rice Roll"};
    auto out = game_lines(n);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i % 10 == 5) out[i] = rows[i / 10 % rows.size()];
        if (i % 97 == 13) out[i] = "A broken cart blocks the road";
        if (i % 211 == 17) out[i] = "Honor Pendant is Damaged";
        if (i % 101 == 17) out[i] = "Ellen says: anyone selling a battle report?";
    }
    return out;
}

// The damage and broken-item handlers as enable_repair(2) registers them. No repair thread starts: the
// first warning's run stays pending, as while a repair is under way (the game repeats its warning), and
// a broken item's recovery is taken as started.
void arm_repair_handlers() {
    static auto no_thread = corvel::repair::start_repair_thread_hook().install(
        [](std::string, std::function<void()>) { return std::shared_ptr<corvel::threads::Thread>(); });
    corvel::repair::detail::reset_repair_state();
    corvel::repair::enable_repair(2);
}

enum class Set { no_handler, import_time, import_time_and_additions, alternation_only, one_word_handlers_only };

// The import-time handlers (the position line, the purse's balance and price lines), counted only, as
// their real work reads files; with the additions, the obstacle handler as enable_obstacles makes it and
// the item rows' real handler on a started record, the repair switch's damage and broken-item handlers,
// and chat's three handlers as their switches register them (a quiet window and the closer's suppress
// flag keep a stray match from typing or pressing). The last two sets hold the obstacle words alone:
// one alternation, or one handler per word.
void install_farm_handlers(Set set) {
    sp::clear_handlers();
    const auto count = [](const corvel::RegexMatch&) { ++g_matches; };
    const auto words = obstacle_words();
    if (set == Set::no_handler) return;
    if (set == Set::alternation_only) {
        sp::add_handler(corvel::package::obstacle_pattern(words), count);
        return;
    }
    if (set == Set::one_word_handlers_only) {
        for (const auto& w : words) sp::add_handler(corvel::package::obstacle_pattern({w}), count);
        return;
    }
    sp::add_handler(corvel::navigation::POSITION_LINE_PATTERN, count);
    for (const auto& p : corvel::purse::detail::register_handlers()) {
        sp::remove_handler(p);
        sp::add_handler(p, count);
    }
    if (set == Set::import_time) return;
    sp::add_handler(corvel::package::obstacle_pattern(words), count);
    corvel::stats::reset();
    sp::add_handler(corvel::stats::ITEM_ROW_PATTERN, [](const corvel::RegexMatch& m) { corvel::stats::on_item_row(m); });
    arm_repair_handlers();
    corvel::chat::set_auto_reply_suppress_until(corvel::clock::monotonic() + 1e9);
    corvel::actions::set_suppress_auto_menu_close(true);
    corvel::chat::enable_auto_reply("busy", "me");
    corvel::chat::enable_team_add();
    corvel::chat::disable_auto_close_menus();  // its handler went with clear_handlers above
    corvel::chat::enable_auto_close_menus();
}

void dispatch_farm(benchmark::State& state, Set set) {
    OpenTranscript transcript;
    install_farm_handlers(set);
    const auto lines = farm_lines(1000);
    for (auto _ : state)
        for (const auto& line : lines) sp::dispatch(line);
    state.counters["lines/s"] = benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["handlers"] = static_cast<double>(sp::handler_count());
}

void BM_ImportTimeHandlers(benchmark::State& state) { dispatch_farm(state, Set::import_time); }
BENCHMARK(BM_ImportTimeHandlers)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
void BM_ImportTimeWithObstacleWordsAndItemRows(benchmark::State& state) {
    dispatch_farm(state, Set::import_time_and_additions);
}
BENCHMARK(BM_ImportTimeWithObstacleWordsAndItemRows)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
void BM_ObstacleAlternationOf300Words(benchmark::State& state) { dispatch_farm(state, Set::alternation_only); }
BENCHMARK(BM_ObstacleAlternationOf300Words)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
void BM_Obstacle300OneWordHandlers(benchmark::State& state) { dispatch_farm(state, Set::one_word_handlers_only); }
BENCHMARK(BM_Obstacle300OneWordHandlers)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Seconds for 1,000 farm lines, best of seven rounds of 20, for the ratios below.
double farm_seconds(Set set) {
    OpenTranscript transcript;
    install_farm_handlers(set);
    const auto lines = farm_lines(1000);
    double best = 1e9;
    for (int k = 0; k < 7; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < 20; ++r)
            for (const auto& line : lines) sp::dispatch(line);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20);
    }
    return best;
}

// Side by side in one run. Goals: the additions cost at most twice the import-time handlers alone; the
// one alternation is at least ten times faster than 300 handlers of one word each (net: less what a line
// costs with no handler at all, the transcript and the history).
void BM_ImportTimeRatios(benchmark::State& state) {
    double none = 0, base = 0, added = 0, alternation = 0, one_word = 0;
    for (auto _ : state) {
        (void)farm_seconds(Set::import_time);  // warm-up: the first transcript of the process opens slowly
        none = farm_seconds(Set::no_handler);
        base = farm_seconds(Set::import_time);
        added = farm_seconds(Set::import_time_and_additions);
        alternation = farm_seconds(Set::alternation_only);
        one_word = farm_seconds(Set::one_word_handlers_only);
    }
    state.counters["import_us"] = base * 1e6;
    state.counters["with_additions_us"] = added * 1e6;
    state.counters["additions_x_import"] = base > 0 ? added / base : 0.0;
    state.counters["alternation_us"] = alternation * 1e6;
    state.counters["one_word_handlers_us"] = one_word * 1e6;
    state.counters["handlers_x_alternation"] = alternation > 0 ? one_word / alternation : 0.0;
    state.counters["no_handler_us"] = none * 1e6;
    state.counters["net_handlers_x_alternation"] = alternation > none ? (one_word - none) / (alternation - none) : 0.0;
}
BENCHMARK(BM_ImportTimeRatios)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
