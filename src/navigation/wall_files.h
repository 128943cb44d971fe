#pragma once
// Wall files and loading one map's walls.
//
//   load_mapwall("1200 Reed Marsh.wall");   // or the bare map name, or an alias
//   if (ensure_mapwall(spoken_map)) ...      // loads only when another map's walls are loaded
//   reset_state();                           // start of every run
//
// A .wall file (scripts/wall, UTF-8, any line end) has one rectangle per line: "X Y", "X1-X2 Y",
// "X Y1-Y2" or "X1-X2 Y1-Y2" (ends in either order); lines not starting with a digit, lines with fewer
// than two fields and lines that do not parse are skipped; fields after the second are ignored.
//
// Loading builds the new wall set aside -- the file's rows, then the rows of the companion .collmap
// file that are not already there -- and publishes it in one step with the seeded proven tiles and the
// map's name, so a planner on another thread sees the old map's walls or the new map's, never a
// half-filled list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

// Map names come from the game's speech and become file names in the map-data folder. A name is
// refused when it is empty, is only dots and blanks ("." or ".."), holds a path separator, a colon
// (drive prefix), NUL or any other control character, or is not UTF-8.
bool safe_map_file_name(std::string_view name);

// The .wall reader: bytes that do not decode are dropped.
std::vector<WallRect> parse_wall_text(std::string_view bytes);
// The .collmap reader: "x y", "x1-x2 y" (and "x y1-y2", "x1-x2 y1-y2"); ends kept as written.
std::vector<WallRect> parse_collmap_lines(std::string_view text);
// The region the recorder keeps a map under: the name without ".wall" and without a leading
// "<digits> " id.
std::string wall_region_name(std::string_view filename);

// `_wall_file_for`: the wall file name the map index lists for a map name or id, or nullopt.
std::optional<std::string> wall_file_for(std::string_view name);

// Loads a map's walls (alias, file, companion merge, proven seed, collision-map request, live walls).
// No file found: prints "[navigation] Wall file not found: ..." and leaves no walls. An error opening
// or reading the file itself reaches the caller (the walls are then empty and the name is kept).
void load_mapwall(std::string_view filename);
// Tests: load_mapwall goes through this hook; its fallback is the real load.
Hook<void(std::string_view filename)>& load_mapwall_hook();
// True when it had to load the walls of map_name; false when it is empty or already loaded (compared
// lower-cased).
bool ensure_mapwall(std::string_view map_name);
// Tests: ensure_mapwall goes through this hook; its fallback is the real load.
Hook<bool(std::string_view)>& ensure_mapwall_hook();
// The per-run reset of the navigation module's state.
void reset_state();

}  // namespace corvel::navigation
