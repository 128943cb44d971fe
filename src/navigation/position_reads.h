#pragma once
// Making a position arrive: from game memory (the agent's position reader, once the spoken position
// confirmed it on this map) or by pressing the position key "e", whose spoken answer the position
// handler records.
//
//   ping_position();                              // between steps: never waits for the answer
//   if (auto here = get_position_fresh()) ...     // now: memory, a position younger than 0.25 s, or presses
//   std::string map = refresh_map();              // after an unannounced teleport: ask the map again
//
// query_lock is held by get_position_fresh only from a press to the end of that press's listening
// window. The abort pump, which can wait for minutes (a pause, or a disconnect whose login walk needs
// query_lock), runs before each press with the lock not held by this call.
#include <optional>
#include <string>

#include "base/hook.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int JUMP_TILES = 25;

// Map jumps: a tile change of JUMP_TILES or more in one reading is a new map, even when the new map is
// announced under the old one's name (a crossing between two maps of one name changes no name a walk
// watches). Walks note the generation when they start and end once it moves.
long long map_jump_generation();
void note_map_jump();
// The game's word on the map after a jump, before anyone reads the map: with the memory reader and
// the map-id cache reset, "e" is pressed (at most MAP_CONFIRM_PRESSES times, a second's listening
// each) until a position line spoken after the press names the map. Once per jump generation; no key
// while a death recovery owns the character. False when the game named no map: the name is then
// cleared, an unknown map rather than the one left.
bool confirm_map_jump();
inline constexpr int MAP_CONFIRM_PRESSES = 3;

// `_ping_position`.
void ping_position();
// `_get_position_fresh`: the tile now, or none when no position arrived.
std::optional<TilePos> get_position_fresh(int attempts = 2, double wait_secs = 0.6);
// Tests: get_position_fresh goes through this hook; its fallback is the real body.
Hook<std::optional<TilePos>(int attempts, double wait_secs)>& get_position_fresh_hook();
// Forgets the map name and presses "e" (at most once a second) until a spoken line names the map again;
// "" when none arrives in time.
std::string refresh_map(double timeout = 12.0);

}  // namespace corvel::navigation
