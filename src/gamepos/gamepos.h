#pragma once
// The character's tile read through the in-game agent ("memory position"), used only once the game's
// spoken position has confirmed it on the current map.
//
//   gamepos::calibrate(x, y, map);                   // navigation's spoken-position handler
//   if (auto t = gamepos::read(map)) walk_from(*t);  // none: press the position key instead
//
// The world-to-tile scale is fixed at 1000 units and no offset is ever derived: a calibration only
// switches the reading on (one agreement within 3 tiles while the character stands still) or off
// (disagreement for more than 1.5 s). Tiles round half to even. This module does not ask the
// read-safety gate; it needs an attached agent and a known current map.
#include <optional>
#include <string>

#include "agentlink/agentlink.h"
#include "base/hook.h"
#include "base/tiles.h"

namespace corvel::gamepos {

using corvel::TilePos;
using agentlink::WorldPos;

inline constexpr double DEFAULT_SCALE = 1000.0;
inline constexpr double MAX_DIVERGE = 3.0;       // tiles per axis that still agree
inline constexpr double DIVERGE_GRACE = 1.5;     // seconds of disagreement before switching off
inline constexpr double READ_TTL = 0.05;         // life of the world-position cache
inline constexpr double CALIBRATE_PAUSE = 0.05;  // between the two stillness reads
inline constexpr long long STILL_TOLERANCE = 1;  // world units per axis between those reads

// The module switch (true; nothing in the system changes it).
bool enabled();
void set_enabled(bool on);

// Enabled, the agent attached and the current map name (shared_state::current_map) known.
bool is_safe_context();
// A confirmed agent position is on tap.
bool available();
void reset();
// The agent's world position through the cache; none when either coordinate is 0 or below.
std::optional<WorldPos> world();
// A position the game has just spoken (tile x, tile y and the map name of the same line).
void calibrate(std::optional<long long> nvda_x, std::optional<long long> nvda_y,
               const std::optional<std::string>& map_name);
// The current tile, when confirmed (for this map, when one is given).
std::optional<TilePos> read(const std::optional<std::string>& map_name = std::nullopt);

namespace detail {
struct Snapshot {
    std::optional<std::string> map;
    bool valid = false;
    std::optional<double> diverged_since;
    double scale = DEFAULT_SCALE;
};
Snapshot snapshot();
}  // namespace detail

// Tests: read, calibrate and reset go through these hooks; their fallbacks are the real bodies.
Hook<std::optional<TilePos>(const std::optional<std::string>& map_name)>& tile_read_hook();
Hook<void(std::optional<long long> nvda_x, std::optional<long long> nvda_y, const std::optional<std::string>& map_name)>&
calibrate_hook();
Hook<void()>& reset_hook();

}  // namespace corvel::gamepos
