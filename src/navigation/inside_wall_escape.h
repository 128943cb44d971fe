#pragma once
// Walking out of a wall rectangle the character stands in (the planner cannot plan from a wall tile),
// on the maps a script switched it on for: one direction key held at a time, the nearest edge first,
// until the character stands on a tile that is no wall.
//
//   enable_wall_escape_for_maps("cave");                      // fragments of map names, any case
//   if (wall_escape_allowed() && is_wall(x, y)) escape_wall_zone();
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

// The walker's direction keys: north lowers y, west lowers x.
inline constexpr std::string_view KEY_UP = "w";
inline constexpr std::string_view KEY_DOWN = "s";
inline constexpr std::string_view KEY_LEFT = "a";
inline constexpr std::string_view KEY_RIGHT = "d";

void set_wall_escape_maps(const std::vector<std::string>& map_names);
void enable_wall_escape_for_maps(const std::vector<std::string>& map_names);
// No names: empty the set.
void disable_wall_escape_for_maps(const std::vector<std::string>& map_names);
std::vector<std::string> wall_escape_maps();
bool wall_escape_allowed();
// The smallest loaded rectangle holding the tile (first in list order among equals).
std::optional<WallRect> wall_rect_at(int x, int y);
// True once out (or when not inside any rectangle), false when it gave up or movement was stopped.
bool escape_wall_zone(double timeout = 20.0);

}  // namespace corvel::navigation
