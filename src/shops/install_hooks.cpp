#include "actions/fusion.h"
#include "actions/bag_tabs.h"
#include "actions/menu_pause_ops.h"
#include "shops/counters.h"
#include "shops/shops.h"

namespace corvel::shops {

void install_hooks() {
    // The bag's tab walks for every bag flow: the potion scan, the shard count, the discard pass, the
    // mount control's fusion beasts' tab, the hotkey binding.
    set_bag_tab_walks();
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
