#pragma once
// The learned exit tile to aim at before holding a direction against a map edge: the recorder keeps
// a small square of tiles around every spot the character crossed from, the only record of where an
// edge is really open.
//
//   if (auto aim = known_exit_toward(map, "up", here.x, here.y)) goposition(aim->x, aim->y);
//
// A pure query: no key, no log line, no state. Nothing when nothing is learned, when the character is
// already in line with the open stretch (holding the direction walks it there), when the nearest
// learned tile on that edge is not beyond the character, or when it is farther than the reach.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int EXIT_AIM_MAX_TILES = 60;  // default of the setting exit_aim_max_tiles

// `_cfg_int`: the setting, or the fallback when the settings cannot be read at all. No clamp, no cache.
int64_t cfg_int(std::string_view key, int64_t fallback);

// The choice itself over a copy of the learned tiles (ties: the first met in `tiles`). A direction
// word outside the eight answers nothing.
std::optional<TilePos> exit_toward(const std::vector<TilePos>& tiles, std::string_view direction, int cx, int cy,
                                   int64_t reach);

// `_known_exit_toward`: the recorder's learned exits of map_name (loaded from its learn file when not
// in memory), the reach read afresh. A recorder that cannot be reached answers nothing.
std::optional<TilePos> known_exit_toward(const std::string& map_name, std::string_view direction, int cx, int cy);

}  // namespace corvel::navigation
