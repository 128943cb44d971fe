// Until restock trips and the hotkey binding exist: nothing is kept, so there is nothing to reset;
// nobody re-binds hotkeys, no item was counted missing, no trip holds combat off.
#include "restock/restock.h"

namespace corvel::restock {

void reset_hotkey_state() {}
void reset_restock_state() {}
void request_hotkey_rebind(std::string_view) {}
bool hotkey_item_missing(std::string_view) { return false; }
bool restock_combat_paused() { return false; }
void set_restock_combat_paused(bool) {}
void request_grocer_restock(const std::vector<std::string>&) {}

}  // namespace corvel::restock
