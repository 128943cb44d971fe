#pragma once
// Restock trips and the hotkey binding, as the run start resets them, and what the health thread
// asks of them.
//
//   restock::request_hotkey_rebind("potion gone");   // re-bind at the next safe moment
//
// Not built yet: restock/standin.cpp keeps nothing, binds nothing and never holds combat off.
#include <string>
#include <string_view>
#include <vector>

namespace corvel::restock {

// Unbound and absent hotkey items, assignment retries, critical unbound names.
void reset_hotkey_state();
// Grocer needs, bag-capped items, the last restock failure, this trip's purchases, a restock in flight.
void reset_restock_state();

// Asks the restock side to re-read the bag and re-bind the hotkeys at its next safe moment (raises a
// flag only); a reason that is not empty is logged under "hotkey".
void request_hotkey_rebind(std::string_view reason = {});
// True once the hotkey binding has counted the item (trimmed, any case) absent on two passes or more.
bool hotkey_item_missing(std::string_view item);
// Set while a restock trip holds combat off; the trip's end starts combat again when it finds it set.
bool restock_combat_paused();
void set_restock_combat_paused(bool on);

// Adds need words ("rolls" for rice rolls, "pliers" for repair tools) to the next trip's grocer list.
void request_grocer_restock(const std::vector<std::string>& needs);

// Installs the restock answers into the modules below (the health thread's hotkey and grocer asks).
void install_hooks();

}  // namespace corvel::restock
