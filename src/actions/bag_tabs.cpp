#include "actions/bag_tabs.h"

namespace corvel::actions {

CORVEL_HOOK(nav_to_main_tab_hook, bool(std::string_view, double), [](std::string_view, double) { return false; })
CORVEL_HOOK(nav_to_items_tab_hook, bool(double), [](double) { return false; })
CORVEL_HOOK(nav_to_subcategory_hook, bool(const std::string&, double), [](const std::string&, double) { return false; })
CORVEL_HOOK(nav_to_potions_food_hook, bool(double), [](double) { return false; })

}  // namespace corvel::actions
