#pragma once
// What ties the hazard zones to the moving character: the position read of the poller and the escape
// walk, the combat switch (attacks off exactly while standing in a zone, as far as this switch turned
// them off), and the position trigger the position handler calls for every accepted line.
//
//   TilePos p = read_position(1.0);     // a position under a second old, else press "e" and wait
//   update_hazard_combat(p.x, p.y);
//   notify_position(x, y, map_name);    // on the push thread: never waits, logs, speaks or presses
#include <optional>
#include <string>

#include "base/tiles.h"

namespace corvel::patrol {

// How long a read waits for the game's answer to the position key, and how often it looks.
inline constexpr double POSITION_REPLY_WAIT = 0.8;
inline constexpr double POSITION_REPLY_POLL = 0.03;

// The current tile. With max_age, a position accepted less than max_age seconds ago is returned as it
// is; otherwise "e" is pressed and the read waits up to 0.8 s for a position accepted strictly after
// the press. Returns the last known tile either way; a failing press is ignored. Takes no query lock.
TilePos read_position(std::optional<double> max_age = std::nullopt);

// The combat switch for a tile; nothing while no zone is armed. Failures reach the caller.
void update_hazard_combat(long long x, long long y);

// The position trigger: while armed, on the armed map (its name inside the line's map name, ignoring
// case), in a zone and with no escape walking, starts one escape thread "corvel-hazard-escape".
void notify_position(long long x, long long y, const std::string& region);

// The fight-back rule of the health thread lets go of the switch's hold (attacks are its to give back).
void release_hazard_hold();

}  // namespace corvel::patrol
