#include "actions/menu_pause_ops.h"
#include "health/hooks.h"
#include "restock/binding.h"
#include "restock/place_settings.h"
#include "restock/plan.h"
#include "restock/restock.h"

namespace corvel::restock {

void install_hooks() {
    health::request_hotkey_rebind_hook().set([](std::string_view reason) { request_hotkey_rebind(reason); });
    health::hotkey_item_missing_hook().set([](std::string_view item) { return hotkey_item_missing(item); });
    health::set_restock_combat_paused_hook().set([](bool on) { set_restock_combat_paused(on); });
    health::town_errands_running_hook().set([] { return town_errands_running(); });
    health::request_grocer_restock_hook().set([](const std::vector<std::string>& needs) { request_grocer_restock(needs); });
    health::repair_item_hook().set([] { return repair_item(); });
    actions::assign_potions_to_hotkeys_hook().set([] { return assign_potions_to_hotkeys_unpaused(); });
    // The settings that name the city, its NPCs and the way off the farm, judged against the map data.
    config::place_review_hook().set([](const config::SettingGetter& get) { return restock_setting_faults(get); });
}

}  // namespace corvel::restock
