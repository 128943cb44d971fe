#pragma once
// What navigation asks of modules above it, each through a hook navigation owns. The module above
// installs its answer when it loads; until then (and in unit tests that install nothing) each hook
// gives the fallback written beside it: what navigation does when that module has nothing to say.
//
//   navigation::hazard_rects_hook().set([](const std::string& region) { return patrol::hazard_rects(region); });
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "navigation/wall_types.h"
#include "wire/types.h"

namespace corvel::navigation {

// ---- wall recorder ------------------------------------------------------------------------------
// Walkable tiles learned for a region name. Fallback: none.
Hook<std::vector<TilePos>(const std::string& region)>& proven_walkable_hook();
// Re-adds the recorder's live walls after a wall load (given the name the loader was given). Fallback: nothing.
Hook<void(const std::string& filename)>& reapply_after_load_hook();
// Tiles the planner keeps off (learned exits of the current map). Fallback: none.
Hook<std::vector<TilePos>()>& route_avoid_tiles_hook();
// The gate tiles of a map. Fallback: none.
Hook<std::vector<TilePos>(const std::string& map_name)>& portal_tiles_hook();
// The spoken map changed from old_map to new_map. Fallback: nothing.
Hook<void(const std::string& old_map, const std::string& new_map)>& map_change_hook();
// A walking leg crossed from old_map to new_map, leaving from exit_tile. Fallback: nothing.
Hook<void(const std::string& old_map, const std::string& new_map, TilePos exit_tile)>& leg_crossing_hook();
// An edge crossing left old_map from exit_tile, into new_map (none: the crossing was seen only as a
// jump of the position). Fallback: nothing.
Hook<void(const std::string& old_map, const std::optional<std::string>& new_map, TilePos exit_tile)>&
edge_crossing_hook();
// The learned exit tiles of a region; with load, a region not in memory is read from its file first.
// Fallback: none (nothing learned).
Hook<std::vector<TilePos>(const std::string& region, bool load)>& learned_exits_hook();
// The character stood on (x, y). Fallback: nothing.
Hook<void(int x, int y)>& record_walkable_hook();
// The game refused a step onto (x, y) and nobody stood there. Fallback: nothing.
Hook<void(int x, int y)>& record_blocked_hook();

// ---- patrol ---------------------------------------------------------------------------------------
// The armed hazard rectangles of a region. Fallback: none.
Hook<std::vector<TileRect>(const std::string& region)>& hazard_rects_hook();
// A believed position, for the hazard watch. Fallback: nothing.
Hook<void(int x, int y, const std::string& region)>& position_notify_hook();
// Mob vision's shared entity snapshot when the cached one is at most max_age seconds old; with block
// false it never asks the agent (purpose: the read's name in the agent's log). The one door to the
// cache for every module below patrol (the walk's creature check, combat's binding, the pet watch).
// Fallback: none (nothing is known, which never means nobody is near).
Hook<std::shared_ptr<wire::EntitySnapshot>(double max_age, bool block, std::string_view purpose)>&
snap_cached_hook();

// ---- game process supervision -------------------------------------------------------------------
// Seconds since the newest sign of life from the game; nullopt when there is none. Fallback: the age
// of the last position that changed the tile, nullopt while the server is suspect.
Hook<std::optional<double>()>& game_signals_age_hook();
// Whether the game runs and its relaunch: window::game_process_alive_hook, shared_state/game_recovery.h.

// ---- actions ---------------------------------------------------------------------------------------
// A flow has stopped the character's movement. Fallback: false.
Hook<bool()>& movement_stopped_hook();
// A flow has paused navigation. Fallback: false.
Hook<bool()>& nav_paused_hook();
// Clears the walk-stop flags (the movement stop and the walk pause), so that a stop or pause left
// over from before does not hold a new walk. Fallback: nothing (no flags to clear).
Hook<void()>& clear_walk_stop_hook();
// The combat worker is inside a fight. Fallback: false (no combat worker).
Hook<bool()>& grind_active_hook();
// A repair owns the keyboard (the character holds still meanwhile). Fallback: false.
Hook<bool()>& repair_active_hook();
// A death recovery owns the game. Fallback: false.
Hook<bool()>& death_recovering_hook();
// Arms the single-target combat worker (it starts, or keeps running) and returns at once. Fallback:
// nothing (no combat worker to send).
Hook<void()>& enable_single_target_attack_hook();
// What stood in front of the world when a walk stood still: a menu or panel there takes the direction
// keys as its cursor keys, so the character does not move, and that is neither a wall, nor creatures,
// nor a server refusing to move it.
enum class MenuInFront {
    none,    // the world has the keyboard
    closed,  // something was open and is closed now
    stays,   // something is open and would not close
};
// Proves by the game's own answer whether the world has the keyboard and closes what is in front of it.
// Fallback: none (nothing above can tell, so the stop is judged as before).
Hook<MenuInFront()>& menu_in_front_hook();

// ---- run control -----------------------------------------------------------------------------------
// Whether an obstacle word was heard since the last ask; asking clears it. Fallback: false.
Hook<bool()>& take_obstacle_word_hook();

}  // namespace corvel::navigation
