#pragma once
// The movement-freeze alarm: a character held on one tile for a long time while the game still
// answers is a server that stopped moving it. Every step is refused, though nothing is in the way,
// and only a rejoin (kill, relaunch, log back in) helps. The walking leg feeds every poll here; when
// the rule passes, and the character is neither dead nor in a death recovery, it beeps, says so, and
// hands the rejoin to process supervision on the daemon thread "rejoin-server".
//
//   freeze_window_resume();                          // a leg starts walking (or walks on after a pause)
//   note_movement(cx, cy, "d", /*replied=*/true);    // every poll of a leg
//   if (movement_frozen_for() > 60.0) ...            // for watchdogs and scripts
//
// The window is the run of polls on one tile. It counts walking time only: the time between the last
// poll of one stretch of walking and the start of the next (the gap between two legs, a fight under
// the walk pause, a shop visit) moves the window's start later by as much, so standing still there is
// never a freeze. Without that a leg that starts after 90 s on one tile would sound the alarm at its
// first poll and kill a healthy game. Nor is a walk that keeps pressing into the one tile it has itself
// found blocked (a wall or a remembered refusal: crates the map data lacks): the server moves it, its
// route does not; the alarm says so in the log and rejoins nothing.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr double FREEZE_ALARM_SECS = 45.0;
inline constexpr double FREEZE_REPEAT = 120.0;
inline constexpr int FREEZE_MIN_DIRS = 3;
inline constexpr double FREEZE_DEAD_STILL_SECS = 90.0;
inline constexpr double FREEZE_ALIVE_WINDOW = 20.0;
inline constexpr const char* REJOIN_THREAD_NAME = "rejoin-server";

// `_note_movement`: one poll with the tile just read, the main direction key held and whether a
// position reply came after the poll began. Never raises an ordinary error.
void note_movement(int cx, int cy, std::string_view key, bool replied = false);
// Seconds of walking on the window's tile once 3 distinct keys were held there; 0.0 otherwise.
double movement_frozen_for();
// A stretch of walking begins: the idle time since the window's last poll does not count.
void freeze_window_resume();

namespace detail {

// The window, copied under its lock.
struct FreezeWindow {
    std::optional<TilePos> tile;
    double since = 0.0;
    std::set<std::string> dirs;
    int presses = 0;
    double reply_at = 0.0;
    double said = 0.0;
    double last_poll = 0.0;
    // The tiles pressed into that the walk had not found blocked yet (a few at most are kept), and the
    // presses into tiles it had: a walk that keeps pressing into one tile it found blocked is stuck on
    // its own route, not on a server that stopped moving it.
    std::vector<TilePos> fresh_ahead;
    int presses_into_known = 0;
    std::optional<TilePos> known_ahead;  // the last tile pressed into that the walk had found blocked
};
FreezeWindow freeze_window();
// Tests and the binding: move the window's start or its last reply (internal clock).
void set_freeze_since(double t);
void set_freeze_reply_at(double t);
void set_freeze_last_poll(double t);
// Tests: as at load.
void reset_freeze_window();
// The rejoin thread's body.
void rejoin();

}  // namespace detail

}  // namespace corvel::navigation
