#pragma once
// NPC shops. The bag's tabs: landing on the items main tab and on its "Potion and Food" list.
//
//   if (!shops::nav_to_potions_food() && !shops::nav_to_items_tab(4.0)) give_up();
//
// Both answer through hooks whose fallback is the real body, so a test drives its own bag here for
// every consumer. Not built yet: shops/standin.cpp reaches no tab.
#include "base/hook.h"

namespace corvel::shops {

// True when the bag shows the items main tab (the line beginning "items;"), whatever its subcategory.
Hook<bool(double timeout)>& nav_to_items_tab_hook();
inline bool nav_to_items_tab(double timeout = 4.0) { return nav_to_items_tab_hook()(timeout); }
// True when the bag cursor stands on the items tab's "Potion and Food" list.
Hook<bool(double timeout)>& nav_to_potions_food_hook();
inline bool nav_to_potions_food(double timeout = 6.0) { return nav_to_potions_food_hook()(timeout); }

// Installs the shops' answers into the modules below (the health thread's bag scan).
void install_hooks();

}  // namespace corvel::shops
