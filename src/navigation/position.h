#pragma once
// The character's position as the game speaks it: the position line handler, the position state and
// its public readers, and the movement trail.
//
//   install_position_handler();            // at load (install_hooks); positions are recorded from then on
//   TilePos here = current_position();     // (0, 0) before the first position of a run
//   if (current_map().empty()) ...         // no map known yet
//
// The game answers the position key with "street;city;x;y;map". Chat and notices can end in two
// numbers and a phrase too, so a line is believed only when its map field can be a map name and the
// text before the coordinates has the answer's shape (street and city, or nothing) with no speaker in
// front; isolated wild jumps against
// the direction of motion are dropped (at most three in a row).
//
// The position itself (tile, previous tile, map name, reading times) lives in shared_state/position.h,
// next to info_lock; this module writes it. The tile pair and the map name change together under
// shared_state::info_lock; single values may be read without it through the accessors below.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "navigation/wall_types.h"
#include "shared_state/position.h"

namespace corvel::navigation {

inline constexpr std::string_view POSITION_LINE_PATTERN = R"((?:^|;)(\d+);(\d+);([^;]+)$)";
inline constexpr std::size_t MAX_MAP_NAME_LEN = 40;
// `_CHAT_MAP_PREFIXES`, lower case, in their order.
const std::vector<std::string>& chat_map_prefixes();

// (`_x`, `_y`) read together under info_lock; `_map_name` under info_lock, "" while unknown.
using shared_state::current_map;
using shared_state::current_position;

// Whether a map field can be a map name.
bool plausible_map_name(std::string_view name);
// Whether the text in front of the coordinates (without the ";" before x) cannot be the street and
// city of a position answer: it is not empty and not exactly two fields, or the line opens with a
// speaker ("Name:", "[Channel] Name:", "... says:"). Street and city names may hold ":" and chat words
// ("Port Said", "Shouts Hill"), so those alone prove nothing.
bool chat_shaped_prefix(std::string_view prefix);

// The `log_movement` setting, read once per process.
bool movement_logging_enabled();
// One trail line for the change from the previous tile to (x, y); the caller holds info_lock and has
// already stored the new tile. Never fails.
void log_move(int x, int y, std::string_view source);
// log_move for a caller that does not hold info_lock (a script): takes it for the line.
void log_move_locking(int x, int y, std::string_view source);

// The speech handler `_update_position`.
void update_position(const RegexMatch& match);
// The handler's work on the pieces of one line: the text before the ";" in front of x, the two digit
// fields and the map field as the line had them.
void handle_position_line(std::string_view prefix, std::string_view x_digits, std::string_view y_digits,
                          std::string_view map_field);
// Registers update_position with the speech stream unless it is registered already.
void install_position_handler();

// The run reset of the position state and of the server strikes (under info_lock).
void reset_position_state();

// The game said the character died: the next position line it speaks is the respawn's, believed
// however far it lies from the death tile.
void note_death_heard();

// Single values, read without the lock.
double last_pos_time();
double pos_live_time();
double spoken_pos_time();
int pos_reject_streak();
std::string last_rejected_map();

namespace detail {

// The handler's own globals (the position it writes is shared_state::position()).
struct HandlerFields {
    std::atomic<int> reject_streak{0};
    std::string last_rejected_map;   // push thread only (written under info_lock for readers)
    std::string last_rejected_chat;  // push thread only
    std::atomic<int> trail_on{-1};   // -1: not read yet
    std::atomic<double> death_at{0.0};  // when the game last said the character died
};

HandlerFields& handler_fields();

// Tests: forget the cached trail setting, and the process-long values the run reset keeps.
void reset_process_state_for_tests();

}  // namespace detail

}  // namespace corvel::navigation
