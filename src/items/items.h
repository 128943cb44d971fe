#pragma once
// Items, bag and market: the calls up the layer table that the item flows make, and the module's
// wiring.
//
//   items::reset_bag_load_state();      // items/bag_load.h, once per run
//   actions::xp_card_auto_pause();      // before a sale at the broker
//   items::quit_game(60.0);             // the full-bag quit
//
// The holds and caps are in items/holds.h, shard counting and selling in items/shards.h, the bag
// walk's guards in items/bag_guard.h, bag load and the full-bag policy in items/bag_load.h with its
// "overweight" handler in items/overweight.h, the lists and the deposit sweep in items/capacity.h and
// items/deposit.h, the discard pass in items/discard.h, the shard broker's tile in items/broker.h
// and the auto chest in items/auto_chest.h.
#include <string>

#include "base/hook.h"
#include "items/bag_load.h"

namespace corvel::items {

// Sets the item flows' bodies into the modules below (the shard count behind the menu pause).
// Idempotent; package::load() calls it.
void install_hooks();

// The bag's tabs (the shard count, the discard pass): actions/bag_tabs.h.

// Closes the game by holding Escape until its window is gone or `timeout` passed; true when it
// closed. Session life answers; without it nothing is pressed: false.
Hook<bool(double timeout)>& quit_game_hook();
inline bool quit_game(double timeout = 60.0) { return quit_game_hook()(timeout); }

}  // namespace corvel::items
