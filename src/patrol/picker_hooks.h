#pragma once
// What the hunt picker asks of the spawn clock and the boss watch, which sit above patrol: each
// through a hook patrol owns, set by that module's install_hooks.
//
//   respawn_observe_hook().set([](const auto& mobs, ...) { respawn::observe(...); });
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "patrol/vision_monsters.h"  // MonsterView
#include "wire/types.h"

namespace corvel::patrol {

// One scan for the spawn clock: the monster list (px, py the tile, pi, pj the world position).
// Fallback: nothing (no spawn clock).
Hook<void(const std::vector<MonsterView>& mobs, double px, double py, double pi, double pj, double scale,
          std::string_view region)>&
respawn_observe_hook();

// One scan for the boss watch: the monster list, then the snapshot's others and chests.
// Fallback: nothing (no boss watch).
Hook<void(const std::vector<MonsterView>& mobs, const wire::EntitySnapshot& snap, double scale)>&
boss_check_entities_hook();

}  // namespace corvel::patrol
