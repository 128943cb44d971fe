#include "actions/fusion.h"
#include "health/hooks.h"
#include "actions/menu_pause_ops.h"
#include "items/items.h"
#include "shops/counters.h"
#include "shops/shops.h"

namespace corvel::shops {

void install_hooks() {
    // The potion scan lands on the bag's tabs through here.
    // The mount control walks to the fusion beasts' tab.
    actions::nav_to_main_tab_hook().set([](std::string_view prefix, double timeout) { return nav_to_main_tab(prefix, timeout); });
    health::nav_to_items_tab_hook().set([](double timeout) { return nav_to_items_tab(timeout); });
    health::nav_to_potions_food_hook().set([](double timeout) { return nav_to_potions_food(timeout); });
    // So does the shard count.
    items::nav_to_items_tab_hook().set([](double timeout) { return nav_to_items_tab(timeout); });
    items::nav_to_subcategory_hook().set([](const std::string& name, double timeout) {
        return nav_to_subcategory(name, timeout);
    });
    // The counters' bodies, behind the menu pause of actions' wrappers.
    actions::take_potions_from_storage_hook().set(
        [](const WantList& want, const std::string& npc) { return take_potions_from_storage(want, npc); });
    actions::buy_potions_from_pharmacy_hook().set(
        [](const WantList& want, const std::string& npc) { return buy_potions_from_pharmacy(want, npc); });
    actions::buy_from_grocer_hook().set([](const WantList& items, const std::optional<std::string>& npc) {
        return buy_from_grocer(items, npc);
    });
}

}  // namespace corvel::shops
