#pragma once
// The walking constants and the walking state that outlives a leg.
//
//   const std::string key = dir_key("north");             // "w"; callers lower-case the word first
//   auto [pos, neg] = perp_keys(KEY_UP);                   // ("d", "a")
//   ++walk_state().proven_refusals[{x, y}];                // the walking thread only
//
// The creature pin and the refused-step counters of proven tiles live for the whole
// process: the run reset leaves them alone, so a map that kept refusing steps in the last run is still
// known for it. They are written without a lock by the thread that walks (one walker at a time moves
// the character); readers on other threads take the copies below.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "navigation/inside_wall_escape.h"
#include "navigation/wall_types.h"

namespace corvel::navigation {

// ---- walking constants ---------------------------------------------------------------------------

// A goal counts as reached within this many tiles on each axis (the end of a nested leg).
inline constexpr int ARRIVE_TOL = 2;
// A first route step this close on each axis is no step at all.
inline constexpr int WALK_NOOP_TOL = 1;
// Edge crossing: how far either way it slides, and how long it stands before it slides.
inline constexpr int EDGE_SEARCH_TILES = 10;
inline constexpr double EDGE_STUCK_SECONDS = 2.5;
// Refused steps into one proven tile before it loses its proof (the per-map count that asks for a
// fresh collision map is collmap.h's).
inline constexpr int PROVEN_REFUSALS_BEFORE_DOUBT = 5;

// Direction word to movement key, in table order (lower-case words only).
const std::vector<std::pair<std::string, std::string>>& dir_keys();
// The key of a lower-case direction word; nullopt for a word the table lacks.
std::optional<std::string> dir_key(std::string_view word);
// Movement key to its two perpendicular keys (the first for a positive slide), in table order.
const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& perp_keys_table();
std::optional<std::pair<std::string, std::string>> perp_keys(std::string_view key);
// The unit step of a movement key; (0, 0) for any other key.
TilePos key_step(std::string_view key);

// ---- walking state that outlives a leg ------------------------------------------------------------

struct WalkState {
    std::vector<double> mob_pin_hits;           // reroutes caused by a creature near the anchor
    std::optional<TilePos> mob_pin_anchor;      // where the current run of creature reroutes began
    double mob_pin_armed_at = 0.0;              // when the pin last armed combat
    std::unordered_map<TilePos, int, TilePosHash> proven_refusals;  // proven tile -> refused steps into it
};

// The one instance, never destroyed. Walking thread only.
WalkState& walk_state();

}  // namespace corvel::navigation
