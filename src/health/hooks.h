#pragma once
// The health module's calls up the layer table. Each hook's fallback is what health does while the
// module above has not loaded its answer.
//
//   shared_state::stop_run();                  // a bank limit ends the run (run control installs stop)
//   auto bare = health::ensure_tab_for_hook()("tab2:4");   // the buff engine switches skill bars
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "health/loop_context.h"
#include "wire/types.h"

namespace corvel::health {


// Makes the skill bar that holds the key active and returns the bare key (the buff engine). Without
// it there is one skill bar, and the key is pressed as configured.
Hook<std::string(std::string_view key)>& ensure_tab_for_hook();

// Holds a skill key (a "+" combination with its modifier) for max(0.1, hold) seconds (the buff
// engine). Without it the key is held through the keyboard's own press.
Hook<void(std::string_view key, double hold)>& held_cast_hook();

// Lets go of the hazard rule's hold on combat (the patrol's flag goes false). Without a hazard rule
// nothing holds combat off, so there is nothing to let go.
Hook<void()>& release_hazard_hold_hook();

// ---- the package's chores and alarm ---------------------------------------------------------------
// What one bag walk for the pet answered.
struct PetActivation {
    enum Kind { failed, activated, cooldown, active } kind = failed;
    double cooldown_left = 0.0;  // cooldown: seconds until the pet can come back
    long long hp = 0;            // active: the HP its row showed (0 when none)
};
// Walks the bag's pets category for the named pet (the caller holds the menu pause). Without the
// chore nothing walks the bag: failed.
Hook<PetActivation(const std::string& pet_name)>& activate_pet_hook();

// ---- the buff engine ------------------------------------------------------------------------------
// Whether a buff is configured, and its casts: combat::buffs_enabled_hook() and its neighbours.

// ---- game process supervision ---------------------------------------------------------------------
// The relaunch and its questions are shared_state/game_recovery.h's, whether the game runs is
// window::game_process_alive_hook. Without process supervision no login is awaited: false.
Hook<bool()>& manual_login_needed_hook();

// ---- shops, restock, repair and session life --------------------------------------------------
// The bag's tabs (the potion scan): actions/bag_tabs.h.
// The hotkey re-bind request, the item counted missing, the restock trip's hold on combat and the
// grocer's next needs. Without restock: nothing asked, nothing missing, no hold, nothing bought.
Hook<void(std::string_view reason)>& request_hotkey_rebind_hook();
Hook<bool(std::string_view item)>& hotkey_item_missing_hook();
Hook<void(bool on)>& set_restock_combat_paused_hook();
// True while a restock trip's town errands hold the radar on NPCs, where combat's target keys would
// pick the city's NPCs. Without restock: false.
Hook<bool()>& town_errands_running_hook();
Hook<void(const std::vector<std::string>& needs)>& request_grocer_restock_hook();
// The repair tool's name (restock's); may raise. Without restock: the setting repair_item as written
// (the bag scan drops "auto").
Hook<std::string()>& repair_item_hook();
// Whether a live world is there to press keys into: actions::refuse_if_no_world_hook().

}  // namespace corvel::health
