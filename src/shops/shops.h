#pragma once
// NPC shops. The bag's tabs: landing on a main tab of the bag (the items tab above all), then on a
// subcategory of the items tab, by pressing keys and reading the first line after each press that is
// no routine status line (other threads' stat and position replies share the stream).
//
//   if (!shops::nav_to_potions_food() && !shops::nav_to_items_tab(4.0)) give_up();
//   shops::nav_to_subcategory("All items");
//
// The walks press only the tab keys (nothing that opens or closes), take no lock and keep no state;
// a flow that drives the bag holds the menu pause around them. Every bag flow reaches them through
// the hooks of actions/bag_tabs.h, which these walks answer once the shops load, so a test drives
// its own bag there for every consumer.
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::shops {

inline constexpr double MAIN_TAB_BUDGET_MIN = 10.0;   // seconds for both directions together
inline constexpr int MAIN_TAB_STEPS = 14;              // presses per direction
inline constexpr double SUBCATEGORY_BUDGET_MIN = 12.0; // seconds per direction
inline constexpr int SUBCATEGORY_STEPS = 20;           // presses per direction

// True when a main tab whose announcement starts with `prefix` (any case) was reached: "right" then
// "left", max(timeout, 10) s for both.
bool nav_to_main_tab(std::string_view prefix, double timeout = 4.0);
// True when the items tab's subcategory `name` was reached: its announcement (with a leading
// "items;" dropped) contains `name`, any case. The chords come from the settings bag_subcat_next and
// bag_subcat_prev; "down" then "up", max(timeout, 12) s each.
bool nav_to_subcategory(std::string_view name, double timeout = 4.0);
// The match rule of nav_to_subcategory: a leading "items;" dropped, then a substring test, any case.
bool subcategory_matches(std::string_view announced, std::string_view name);

// True when the bag shows the items main tab (the line beginning "items;"), whatever its subcategory.
bool nav_to_items_tab(double timeout = 4.0);
inline bool nav_to_bag_category(double timeout = 4.0) { return nav_to_items_tab(timeout); }
// True when the bag cursor stands on the items tab's "Potion and Food" list.
bool nav_to_potions_food(double timeout = 6.0);
// Sets these walks into actions/bag_tabs.h's hooks (what install_hooks does; a test's own bag undone).
void set_bag_tab_walks();

// Installs the shops' answers into the modules below (the health thread's bag scan, the counters
// behind actions' menu-pause wrappers).
void install_hooks();

}  // namespace corvel::shops
