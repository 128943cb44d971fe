// Until the menu, combat, item, repair, chat and login flows exist: nothing is kept, so there is
// nothing to reset, tune or arm, and there is no login walk (the user logs in by hand).
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "actions/bag_tabs.h"
#include "actions/chat.h"
#include "actions/items.h"
#include "actions/menu_hooks.h"
#include "actions/menu_pause_ops.h"
#include "actions/npc_approach.h"
#include "actions/repair.h"
#include "actions/session.h"
#include "base/text.h"
#include "config/config.h"
#include "shared_state/position.h"

namespace corvel::actions {

// The menu flows of items, shops, restock and the login walk: nothing is driven, nothing bought.
namespace unpaused {
void sell_collection(const std::string&) {}
void master_synth(long long) {}
void master_synth_frag() {}
void sell_fragments(const std::vector<std::string>&) {}
void master_weapons(long long, bool, bool) {}
ItemCounts count_bag_shards(const std::vector<std::string>&) { return {}; }
bool take_from_storage(const std::string&, long long) { return false; }
bool deposit_to_storage(const std::string&, long long) { return false; }
ItemCounts take_potions_from_storage(const ItemCounts&, const std::string&) { return {}; }
ItemCounts buy_potions_from_pharmacy(const ItemCounts&, const std::string&) { return {}; }
std::set<std::string> buy_from_grocer(const ItemCounts&, const std::optional<std::string>&) { return {}; }
bool login_to_game(double) { return false; }
long long assign_potions_to_hotkeys() { return 0; }
}  // namespace unpaused

// The NPC approach without its retries or sighting correction: one walk, then the tolerance check.
bool go_near(int x, int y, std::string_view, int tol, const std::optional<std::string>&) {
    goposition_hook()(x, y, 30.0);
    const TilePos here = shared_state::current_position();
    return here.x != 0 && here.y != 0 && std::max(std::abs(here.x - x), std::abs(here.y - y)) <= tol;
}
void reset_fusion_state() {}
// No session life: nothing tells a login screen from a world, so nothing is refused.
bool refuse_if_no_world(std::string_view) { return false; }

// No bag navigation: the bag's tabs are never reached.
CORVEL_HOOK(nav_to_items_tab_hook, bool(double), [](double) { return false; })
CORVEL_HOOK(nav_to_potions_food_hook, bool(double), [](double) { return false; })

// No zero-damage watchdog yet: no streak is kept, so nothing is counted or acted on.
void note_kill_landed() {}
void note_zero_damage(const std::string&, long long) {}

void reset_bag_load_state() {}
void reset_hotkey_state() {}
void reset_restock_state() {}
// No restock side: nobody re-binds hotkeys, no item was counted missing, no trip holds combat off.
void request_hotkey_rebind(std::string_view) {}
bool hotkey_item_missing(std::string_view) { return false; }
bool restock_combat_paused() { return false; }
void set_restock_combat_paused(bool) {}
// No level-derived tool name: the setting alone ("auto" names nothing).
std::string repair_item() {
    const std::string name = text::strip(config::get("repair_item", ""));
    return text::lower(name) == "auto" ? std::string() : name;
}
void request_grocer_restock(const std::vector<std::string>&) {}

void enable_repair(long long) {}
bool repair_active() { return false; }

void enable_auto_reply(const std::optional<std::string>&, const std::optional<std::string>&) {}
void enable_gang_recruit(std::optional<double>) {}
void enable_team_add() {}

}  // namespace corvel::actions
