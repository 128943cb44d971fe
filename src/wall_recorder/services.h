#pragma once
// What the wall recorder asks of subsystems that are not its own, each through exactly one function.
//
// - position tracking: the current map as the game last spoke it ("" while unknown), navigation's
//   position state (navigation/position.h).
//
// The recorder needs nothing of the speech stream: the position handler hears the spoken map change
// and calls note_map_change.
//
// Everything else the recorder uses exists already and is called straight through: the settings
// (config::get / get_int), the wall list, wall queries, aliases, map index and gates of navigation, and
// the atomic file write.
#include <string>

namespace corvel::wall_recorder::services {

// `current_map()` / `navigation._map_name`: the current map name, "" when unknown.
std::string current_map();

}  // namespace corvel::wall_recorder::services
