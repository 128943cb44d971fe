#pragma once
// What the map-data code asks of other subsystems, each through exactly one function here.
//
// Some owners exist already (the agent link, position tracking and the unreachable-goal memory of
// navigation/position.h and navigation/unreachable.h) and are called straight through. For the others
// this file holds the smallest honest implementation until the owning issue replaces the body:
//   - walking: the walk-abort hook slots (none exist yet: nothing to clear);
//   - the game link's memory position reader, gamepos (not built yet);
//   - the wall recorder: its learned walkable tiles per region and the live walls it re-applies after
//     a load (wall_recorder::proven_walkable_for and its re-application after a load).
// Unit tests replace the game and recorder answers through testing::Overrides.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation::services {

// ---- Position tracking ----------------------------------------------------------------------------

// `_map_name`: the current map as the game last spoke it; "" when unknown. Read under info_lock.
std::string current_map_name();
// The position handler's write of the map name (under info_lock).
void set_current_map_name(const std::string& name);
// Run reset of the position fields (tile, previous tile, map name, position times, rejected-position
// streak, server strikes, run start), under info_lock.
void reset_position_state();

// ---- Walking and planning -------------------------------------------------------------------------

// Clears the walk-abort hook, its hit mark and its owner.
void reset_walk_check();
// Empties the unreachable-goal memory.
void reset_unreachable();

// ---- Game link ------------------------------------------------------------------------------------

// The game's current map number (agentlink::rpc_mapid); nullopt when it cannot be read.
std::optional<long long> game_map_id(double max_age = 2.0);
// The agent request `collmap` (agentlink::collmap): the OK payload, or nullopt.
std::optional<std::string> agent_collmap(double timeout = 25.0);
// Stops trusting the memory position until the game confirms it again (gamepos.reset).
void reset_gamepos();

// ---- Wall recorder --------------------------------------------------------------------------------

// The walkable tiles the recorder has learned for a region name.
std::vector<TilePos> proven_walkable_for(const std::string& region);
// Re-adds the recorder's live walls after a wall load (given the name the loader was given).
void reapply_after_load(const std::string& filename);

// ---- Tests ----------------------------------------------------------------------------------------

namespace testing {

struct Overrides {
    std::function<std::optional<long long>(double max_age)> game_map_id;
    std::function<std::optional<std::string>(double timeout)> agent_collmap;
    std::function<std::vector<TilePos>(const std::string&)> proven_walkable_for;
    std::function<void(const std::string&)> reapply_after_load;
};

// Replaces the answers that are set in `o` (unset members keep the real call); install({}) restores.
void install(Overrides o);

}  // namespace testing

}  // namespace corvel::navigation::services
