#pragma once
// Run statistics: one record of what the current run achieved and where its time went, fed by small
// notes from many threads, and the earnings heard in the game's item rows.
//
//   stats::reset();                            // a fresh record (the statistics' start does it)
//   stats::note_kill();  stats::note_kill(true);   // a confirmed kill; a target that vanished
//   stats::note_paused(true); ... stats::note_paused(false);   // a time bracket
//   stats::recent_rate();                      // confirmed kills per hour over the last ten minutes
//   stats::value_summary();                    // "4445 gold | 8 drops (arnebia x4, ...)"
//
// Before the first reset the record is empty: every note does nothing and every question gives its
// zero answer. The record's mutex is held only for the few map operations of one call; nothing here
// logs, speaks or calls another module while holding it, so every operation returns at once and may
// run on the speech push thread.
//
// The reporting (the status line, the heartbeat corvel-stats, the final line, the spoken summary)
// is in stats/report.h. note_paused, note_locked, speak_summary and kills answer through hooks
// (fallback: the body), so a test replaces them here for every consumer.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hook.h"
#include "base/regex.h"

namespace corvel::stats {

// Length of the rolling kill window, seconds.
inline constexpr double RATE_WINDOW = 600.0;

// Counts per item key, in the order the keys first appeared.
class OrderedCounts {
public:
    void add(const std::string& key, long long n);
    long long get(const std::string& key) const;
    const std::vector<std::pair<std::string, long long>>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

private:
    std::vector<std::pair<std::string, long long>> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The run record. Times are monotonic readings; 0.0 is "never". The optional entries are absent
// until their first write.
struct Record {
    double run_start = 0.0;
    double last_kill = 0.0;
    long long kills = 0;
    long long gone = 0;
    long long restocks = 0;
    long long repairs = 0;
    long long deaths = 0;
    long long chests = 0;
    std::string result;
    std::deque<double> kill_times;  // ascending
    double paused_secs = 0.0;
    double restock_secs = 0.0;
    double locked_secs = 0.0;
    std::optional<double> pause_started;
    std::optional<double> restock_started;
    std::optional<double> lock_started;
    std::optional<std::vector<std::string>> result_notes;
    std::optional<long long> gold;
    std::optional<OrderedCounts> drops;
    std::optional<OrderedCounts> unknown_items;
};

// A copy of the record; nullopt while it is empty.
std::optional<Record> record();

// Replaces the record by a fresh one whose run starts now.
void reset();

// ---- counters ----------------------------------------------------------------------------------
// A fight's end: a confirmed kill, or (gone) a target that vanished without one.
void note_kill(bool gone = false);
long long kill_count();
void note_restock();
void note_repair();
void note_chest();
void note_death();

// ---- questions -----------------------------------------------------------------------------------
// Confirmed kills per hour over the rolling window; the divisor is the uptime while it is shorter
// (never under one second).
double recent_rate();
// Seconds since the latest confirmed kill; positive infinity when there was none.
double last_kill_age();
// Uptime less the paused and restock-trip time (open brackets count to now); never negative.
double farming_seconds();

// ---- the reason the run ended -------------------------------------------------------------------
// The first non-empty reason wins; an empty one leaves the result open.
void set_result(std::string_view reason);
// A fact for the final line, kept once, in order of first arrival.
void add_result_note(std::string_view note);

// ---- time brackets: true opens (a second open keeps the first start), false closes -------------
Hook<void(bool active)>& note_paused_hook();
inline void note_paused(bool active) { note_paused_hook()(active); }
void note_restock_trip(bool active);
Hook<void(bool active)>& note_locked_hook();
inline void note_locked(bool active) { note_locked_hook()(active); }

// The run's kill count; nullopt while the record is empty.
Hook<std::optional<long long>()>& kills_hook();
inline std::optional<long long> kills() { return kills_hook()(); }

// ---- loot and earnings ---------------------------------------------------------------------------
// The item-row pattern: a quantity, then an item name, covering the whole line.
inline constexpr const char* ITEM_ROW_PATTERN = R"(^\s*(\d[\d,]*)\s+([A-Za-z][A-Za-z0-9' ]{2,40})\s*$)";
// The key of the gold row.
inline constexpr const char* GOLD_KEY = "gold coin";
// Valuable items (counted as drops) and consumables (ignored), as item keys.
const std::vector<std::string>& loot_items();
const std::vector<std::string>& not_loot();

// Adds max(0, amount) to the gold picked up.
void note_gold(long long amount);
// Adds max(1, qty) pickups of the item.
void note_drop(std::string_view name, long long qty = 1);
// Counts one row of an item no table knows.
void note_unknown_item(std::string_view name);
// "loot", "consumable" or "unknown" for an item name (blanks round it and letter case play no part).
std::string classify_item_row(std::string_view name);
// The earnings: "<gold> gold" and "<n> drops (<top three>)" joined by " | "; "" when nothing was banked.
std::string value_summary();
// The speech handler of item rows (a match of ITEM_ROW_PATTERN). Never throws, never blocks.
void on_item_row(const RegexMatch& match) noexcept;

// ---- start, stop and the summary (stats/report.cpp) --------------------------------------------
// When not running: resets the run counters, marks itself running and starts the heartbeat.
void start();

// Marks running statistics stopped and logs their final line; does nothing when none are running,
// so a second call, or one after a normal stop, is harmless. Never throws.
void stop();

// Whether the run statistics are running.
bool running();

// The one-line spoken status of the run ("" when no run is counted); it does not speak.
Hook<std::string()>& speak_summary_hook();
inline std::string speak_summary() { return speak_summary_hook()(); }

// Installs the statistics' answers into the modules below (combat's verdicts, the patrol, the session
// log's exit routine) and registers the item-row handler once.
void install_hooks();

}  // namespace corvel::stats
