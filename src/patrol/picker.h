#pragma once
// The hunt target picker, its walk-abort hook, chests and the hunt switch.
//
//   if (patrol::hunt_enabled())
//       if (auto t = patrol::hunt_nearest_tile(region, huntbox)) { ... walk a hunt leg to *t ... }
//   patrol::spin_arm("hunt", target, bounds, region);   // the leg's walk-abort hook, this thread only
//   ... walk ...
//   patrol::spin_disarm();                             // always, also when the leg fails
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tiles.h"
#include "patrol/vision_monsters.h"  // hunt_enabled

namespace corvel::patrol {

// The picker's last choice.
struct HuntPick {
    std::string id;
    std::string name;
    TilePos tile;
    double d = 0;  // tiles
};

// Turns mob hunting on for `region` (kept as passed). False when mob vision could not come up.
bool enable_mob_hunt(const std::optional<std::string>& region = std::nullopt,
                     const std::optional<std::vector<std::string>>& ignore_names = std::nullopt);
void disable_mob_hunt();
// The hunt reset.
void spin_reset();

// The walkable tile of the chosen monster, or none; a target outside `bounds` is dropped. Also
// records the choice (hunt_last_id, hunt_last_pick) and the nearest chest in view.
std::optional<TilePos> hunt_nearest_tile(std::string_view region, const std::optional<TileRect>& bounds = std::nullopt);
std::optional<std::string> hunt_last_id();
std::optional<HuntPick> hunt_last_pick();
std::optional<TilePos> last_chest_tile();

// Walks to the pending chest and opens it (Enter, 0.8 s, Enter); clears the pending chest.
void go_open_chest(std::string_view region);

// Books one hunt leg's outcome for the per-monster give-up rules.
void hunt_note_result(std::string_view mob_id, bool killed, bool arrived);

// The walk-abort hook of one patrol leg. `mode` is "hunt" or "relocate".
void spin_arm(std::string_view mode, const std::optional<HuntPick>& target = std::nullopt,
              const std::optional<TileRect>& bounds = std::nullopt,
              const std::optional<std::string>& region = std::nullopt);
void spin_disarm();
// The reason the hook last cut a walk short, or none.
std::optional<std::string> spin_reason();

}  // namespace corvel::patrol
