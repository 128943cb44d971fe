#pragma once
// Restock trips and the hotkey binding: the per-run resets, and what the health thread and the
// repair flow ask of them.
//
//   restock::request_hotkey_rebind("potion gone");   // re-bind at the next binding pass
//   restock::request_grocer_restock({"rolls"});      // the next trip buys rice rolls
//
// The trip itself (auto_restock) is in restock/trip.h, the plan in restock/plan.h, the hotkey
// bookkeeping in restock/hotkey_book.h, the binding pass in restock/binding.h and the quick potion
// check in restock/quick_check.h.
#include <string>
#include <string_view>
#include <vector>

namespace corvel::restock {

// Absence counts, told marks, unbound items, the owed binding and the unbound announcements (the
// last retry lap's missing names stay).
void reset_hotkey_state();
// The storehouse's absent items, the grocer requests, the room caps and this trip's acquisitions.
void reset_restock_state();

// Raises the owed-binding flag only (a background thread must not walk the bag); a reason that is
// not empty is logged under "hotkey".
void request_hotkey_rebind(std::string_view reason = {});
// True once the binding pass has counted the item (trimmed, any case) absent on two passes or more.
bool hotkey_item_missing(std::string_view item);
// True when the last completed binding pass did not bind the item (trimmed, any case).
bool hotkey_item_unbound(std::string_view item);
// Set while a restock trip holds combat off; the trip's end starts combat again when it finds it set.
bool restock_combat_paused();
void set_restock_combat_paused(bool on);
// True while a trip's town errands run, from the radar switched to NPCs until the binding pass ends.
bool town_errands_running();

// Adds request words ("rolls" for rice rolls, "pliers" for the repair tool) to the grocer's list,
// exactly as given.
void request_grocer_restock(const std::vector<std::string>& needs);

// Installs the restock answers into the modules below (the health thread's hotkey and grocer asks,
// the repair tool's name, the binding pass behind the menu pause).
void install_hooks();

}  // namespace corvel::restock
