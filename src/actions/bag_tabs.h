#pragma once
// The bag's tabs: landing on the items main tab and on its "Potion and Food" list.
//
//   if (!actions::nav_to_potions_food() && !actions::nav_to_items_tab(4.0)) give_up();
//
// Both answer through hooks whose fallback is the real body, so a test drives its own bag here for
// every consumer.
#include "base/hook.h"

namespace corvel::actions {

// True when the bag shows the items main tab (the line beginning "items;"), whatever its subcategory.
Hook<bool(double timeout)>& nav_to_items_tab_hook();
inline bool nav_to_items_tab(double timeout = 4.0) { return nav_to_items_tab_hook()(timeout); }
// True when the bag cursor stands on the items tab's "Potion and Food" list.
Hook<bool(double timeout)>& nav_to_potions_food_hook();
inline bool nav_to_potions_food(double timeout = 6.0) { return nav_to_potions_food_hook()(timeout); }

}  // namespace corvel::actions
