#pragma once
// The bag's tab walks, as every bag flow below the shops reaches them (the potion scan, the shard
// count, the discard pass, the mount control, the hotkey binding). The shops set the walks when they
// load; a test drives its own bag here for every consumer at once:
//
//   auto bag = actions::nav_to_items_tab_hook().install([](double) { return true; });
//   if (!actions::nav_to_items_tab_hook()(4.0)) give_up();
//
// Fallbacks: false (without the shops nothing walks the bag's tabs).
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::actions {

// Brings the bag to the main tab announced with `prefix`.
Hook<bool(std::string_view prefix, double timeout)>& nav_to_main_tab_hook();
// The items main tab (its line begins "items;"), whatever its subcategory.
Hook<bool(double timeout)>& nav_to_items_tab_hook();
// The items tab's subcategory whose announcement holds `name`.
Hook<bool(const std::string& name, double timeout)>& nav_to_subcategory_hook();
// The items tab's "Potion and Food" list.
Hook<bool(double timeout)>& nav_to_potions_food_hook();

}  // namespace corvel::actions
