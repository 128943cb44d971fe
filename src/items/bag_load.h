#pragma once
// Bag load and the full-bag policy. The character panel's "load <cur>/<max>" line is handed to
// note_bag_load; "overweight" heard in the field (items/overweight.h) and a bag full for over a
// minute both reach one decision: book a bag-clearing errand when a way to clear it is configured
// (shard selling, deposit or discard lists), otherwise quit the game loudly so that a human empties
// the bag.
//
//   items::note_bag_load(4950, 5000);            // the panel reader, for every load line
//   if (auto room = items::bag_headroom()) order = std::min(order, *room);
//   if (items::deposit_needed()) run_the_errand();  // the restock trip
//
// Every value is atomic on its own (the load triple behind one leaf lock); the check-then-book of the
// decision is not, so two racing decisions may both book. The quit runs on "corvel-overweight-quit",
// one at a time.
#include <optional>
#include <string_view>

namespace corvel::items {

inline constexpr double BAG_WARN_AT = 0.9;
inline constexpr double BAG_SELL_AT_START = 0.99;
inline constexpr double ERRAND_TIME_LIMIT = 1800.0;  // seconds: a booked errand, and a failed one
inline constexpr double BAG_FULL_FOR = 60.0;          // seconds full before the backstop decides
inline constexpr long long ROOM_BACK_FLOOR = 500;
inline constexpr double ROOM_BACK_FRACTION = 0.2;
inline constexpr const char* BAG_FULL_RESULT = "bag full \u2014 stopped for a human to empty it";
// The panel row that carries the load: matched in full, any case.
inline constexpr const char* LOAD_LINE_PATTERN = R"(^\s*load\s+(\d+)\s*/\s*(\d+)\s*$)";

struct BagLoad {
    long long current = 0, maximum = 0;
    double time = 0.0;  // monotonic; 0 = never read
};

// Records one reading and acts on it (the start-of-session clearing, the 90 % warning, caps lifted
// and the errand cancelled once room is back, the full-for-a-minute backstop). A maximum of 0 or
// less is dropped.
void note_bag_load(long long cur, long long mx);
// Units of room left (never below 0); nullopt before any reading.
std::optional<long long> bag_headroom();
// The decision: quit, or book the errand (spoken once per booking).
void bag_full_response(bool announce = false);
// Starts the quit thread unless a quit already runs; records the run's result first.
void quit_for_full_bag(bool announce = false);
// The per-run reset: the load, the warning, the full clock, the errand flags and the storehouse-full
// flag, the money caps; then the room caps lifted ("new run"). The start-of-session check, the
// "overweight" handler and its switch stay.
void reset_bag_load_state();

BagLoad bag_load();
bool bag_load_warned();
bool bag_start_checked();
double bag_full_since();
// The errand, as the restock trip and the farm chains see it.
bool deposit_needed();
double deposit_needed_since();
double deposit_failed_at();
void set_deposit_needed(bool on, double since = 0.0);
void set_deposit_failed_at(double at);
// A quit is running.
bool bag_quit_running();

namespace detail {
// Tests: every value back to its load state, the start-of-session check included.
void reset_bag_load_for_tests();
void set_bag_start_checked(bool on);
}  // namespace detail

}  // namespace corvel::items
