#pragma once
// Items, bag and market: the per-run reset of the bag-load bookkeeping, and the calls up the layer
// table that the item flows make.
//
//   items::reset_bag_load_state();
//   items::xp_card_auto_pause();        // before a sale at the broker
//
// The holds and caps are in items/holds.h, shard counting and selling in items/shards.h, the bag
// walk's guards in items/bag_guard.h.
#include <string>

#include "base/hook.h"

namespace corvel::items {

// The money caps emptied, then the room caps lifted with the reason "new run" (the bag load itself
// and the deposit flags are not kept yet).
void reset_bag_load_state();

// Sets the item flows' bodies into the modules below (the shard count behind the menu pause).
// Idempotent; package::load() calls it.
void install_hooks();

// The bag's tabs (the shard count). Without the shop flows the tabs are never reached: false.
Hook<bool(double timeout)>& nav_to_items_tab_hook();
Hook<bool(const std::string& name, double timeout)>& nav_to_subcategory_hook();

// Pauses the experience card before an interlude when the setting use_xp_card is on. Without the
// script chores there is no card to pause: nothing.
Hook<void()>& xp_card_auto_pause_hook();
inline void xp_card_auto_pause() { xp_card_auto_pause_hook()(); }

}  // namespace corvel::items
