// Until the menu, combat, item, repair, chat and login flows exist: nothing is kept, so there is
// nothing to reset, tune or arm, and there is no login walk (the user logs in by hand).
#include <optional>
#include <string>
#include <vector>

#include "actions/chat.h"
#include "actions/combat.h"
#include "actions/combat_flags.h"
#include "actions/items.h"
#include "actions/repair.h"
#include "actions/session.h"

namespace corvel::actions {

bool login_to_game(double) { return false; }
void reset_fusion_state() {}

void set_speed_attack(double) {}
void set_attack_type(long long) {}
void enable_melee() {}
void ignore_mob(const std::vector<std::string>&) {}
void enable_prof_skill() {}
void reset_prof_skill_state() {}
void reset_player_names() {}
void watch_for_players() {}
void reset_debuff_state() {}

// No combat worker: never in a fight, no kill, attacks allowed, no debuff waiting.
bool grind_active() { return false; }
double last_kill_time() { return 0.0; }
bool attack_enabled() { return true; }
void enable_attack() {}
void disable_attack() {}
bool debuff_remove_pending() { return false; }
bool maybe_remove_debuff(std::string_view) { return false; }
bool single_target_alive() { return false; }
void enable_single_target_attack() {}
void disable_single_target_attack() {}

void reset_bag_load_state() {}
void reset_hotkey_state() {}
void reset_restock_state() {}
// No restock side: nobody re-binds hotkeys, no item was counted missing, no trip holds combat off.
void request_hotkey_rebind(std::string_view) {}
bool hotkey_item_missing(std::string_view) { return false; }
bool restock_combat_paused() { return false; }
void set_restock_combat_paused(bool) {}

void enable_repair(long long) {}
bool repair_active() { return false; }

void enable_auto_reply(const std::optional<std::string>&, const std::optional<std::string>&) {}
void enable_gang_recruit(std::optional<double>) {}
void enable_team_add() {}

}  // namespace corvel::actions
