#pragma once
// Wearing a piece of equipment from the bag: the bag's equipment tab by Right and Left, then Down
// row by row until the item's row is heard, then Enter.
//
//   if (repair::wear_from_bag("Honor Pendant")) ...   // Enter was pressed on the item's row
//
// The walk takes the typing lock (20 s, then without it), the query lock, the menu pause, the walk
// pause and repair_active, in the repair worker's order, and gives them back however it ends.
#include <string>

#include "base/hook.h"

namespace corvel::repair {

inline constexpr double EQUIPMENT_TAB_TIMEOUT = 4.0;
inline constexpr int TAB_STEPS_PER_SIDE = 12;
inline constexpr int WEAR_ROWS_MAX = 40;
inline constexpr double BAG_STEP = 0.35;

// True when the game's last line, or a line heard after one of its Right/Left presses, begins with
// "equipment". `timeout` bounds both directions together.
bool nav_to_equipment_tab(double timeout = EQUIPMENT_TAB_TIMEOUT);
// False at once (no lock, no key) for a name that normalises to nothing.
bool wear_from_bag(const std::string& item_name);
// The walk itself, with both locks held; `target` is the normalised name.
bool wear_from_bag_locked(const std::string& item_name, const std::string& target);

// Tests: the broken-item recovery wears through this; the fallback is wear_from_bag.
Hook<bool(const std::string& item_name)>& wear_from_bag_hook();

}  // namespace corvel::repair
