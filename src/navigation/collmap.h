#pragma once
// The client's own collision map: asked of the in-game agent (`collmap`), merged into the wall list and
// kept beside the map's wall file as a .collmap file, which every later load of that map reads back.
//
//   request_collmap("Reed Marsh");   // the wall loader: mark the map as due a dump
//   service_collmap();               // every walk and patrol turn: a no-op unless a dump is due
//
// Each map key is served at most once per process, unless the walkers re-arm it after
// COLLMAP_RESTALL refused steps (note_collmap_stall). An agent that answers "unknown method" is never
// asked again in this process.
//
// Reply: records split by U+0001, fields by U+0002; head "COLLMAP" + object flag ("1": objects
// included), then one record per row: y, and spans "a-b" or "x" joined by ",".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navigation/wall_types.h"

namespace corvel::navigation {

inline constexpr int COLLMAP_RESTALL = 25;
inline constexpr double COLLMAP_TIMEOUT = 25.0;

// Marks region as the pending request unless it was served already. Empty: nothing.
void request_collmap(std::string_view region);
// The .collmap file of a map key (alias, map index, ".wall" dropped), or nullopt when the name is no
// safe file name. Does not look at the disk beyond what the map index needs.
std::optional<std::filesystem::path> collmap_path(std::string_view region);
// (rectangles in reply order, or nullopt when the text is no collision map; the object flag).
std::pair<std::optional<std::vector<WallRect>>, bool> parse_collmap(std::string_view text);
// Performs the pending dump when it is due; true only when a dump was added to the wall list.
bool service_collmap();
// One refused step on the named map (trimmed; empty: nothing). At COLLMAP_RESTALL the count restarts
// and the map is made pending again (no longer served); returns true then, so the walker can log it.
bool note_collmap_stall(std::string_view map_name);

// The .collmap lines of a dump ("x y" or "x1-x2 y", each ending with the platform's line end).
std::string collmap_file_text(const std::vector<WallRect>& rects);

// Bookkeeping, for diagnosis and tests.
struct CollmapState {
    std::optional<std::string> wanted;
    std::vector<std::string> done;  // sorted
    bool unsupported = false;
};
CollmapState collmap_state();

namespace detail {
// Tests: back to the state of a fresh process.
void reset_collmap_for_tests();
}  // namespace detail

}  // namespace corvel::navigation
