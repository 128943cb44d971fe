#pragma once
// The spawn store shared by the files of the respawn module: one map per region of slots in the order
// they were first added, the load and save marks, the telemetry, and the log lines a locked step
// hands out to be written once the lock is released.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "respawn/respawn.h"

namespace corvel::respawn::internal {

using SlotList = std::vector<std::pair<long long, SpawnSlot>>;

// One map's slots: insertion order is the file's order and every walk's order.
struct Region {
    SlotList slots;
    std::unordered_map<long long, std::size_t> index;  // id -> position in slots
    bool changed = false;                              // learned something since the last good save
    // Names and samples change rarely next to how often the census line is offered: it is built
    // again only when they did.
    std::uint64_t version = 0;                         // + 1 whenever a name or a sample list changes
    std::uint64_t census_version = ~std::uint64_t{0};
    std::string census;

    SpawnSlot* find(long long id);
    SpawnSlot& add(long long id, SpawnSlot slot);
};

struct State {
    std::mutex lock;  // the one store lock; never re-entered
    std::vector<std::string> order;                  // regions in the order first touched
    std::unordered_map<std::string, Region> regions;
    std::unordered_set<std::string> loaded;          // file tried (whatever came of it)
    std::unordered_map<std::string, double> last_save;
    std::unordered_set<std::string> broken;          // a file that failed to load, still in place
    Telemetry tm;
};
State& state();

// A line for the logger, kept until the lock is released.
struct Line {
    Line(std::string message, std::string key = {}, double gap = 0.0)
        : message(std::move(message)), key(std::move(key)), gap(gap) {}
    std::string message;
    std::string key;  // empty: logger::log at EVENT; else log_every at INFO
    double gap;
};
using Lines = std::vector<Line>;
void emit(const Lines& lines);

// With the lock held.
Region& region_locked(const std::string& region);
const Region* find_region_locked(std::string_view region);
void load_locked(const std::string& region, Lines& out);
void save_locked(const std::string& region, bool force, Lines& out);

// Keeps the newest MAX_SAMPLES values.
void push_capped(std::vector<double>& list, double v);
// A quoted literal of a log line (single quotes unless the text holds one and no double quote).
std::string quote_lit(std::string_view s);
// A real with no decimals, as "{:.0f}".
std::string whole(double v);

}  // namespace corvel::respawn::internal
