#pragma once
// What mob vision asks of modules above it, each through a hook patrol owns (fallback beside it).
//
//   patrol::npc_observe_hook().set([](const wire::EntitySnapshot& s) { npc_atlas::observe(s); });
#include <string_view>

#include "base/hook.h"
#include "wire/types.h"

namespace corvel::patrol {

// The passive NPC-tile recorder, fed every snapshot a fill produced. It runs under the cache's fill
// lock, so it must not read the cache. Fallback: nothing (no recorder).
Hook<void(const wire::EntitySnapshot& snap)>& npc_observe_hook();

// Whether a name is a player's (another player combat noted, or the character's own). Fallback:
// combat's player list; tests script the answer here.
Hook<bool(std::string_view name)>& is_player_name_hook();

}  // namespace corvel::patrol
