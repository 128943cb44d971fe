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

void enable_prof_skill() {}
void reset_prof_skill_state() {}
void reset_debuff_state() {}

// No combat worker: never in a fight, no kill, no debuff waiting.
bool grind_active() { return false; }
double last_kill_time() { return 0.0; }
bool debuff_remove_pending() { return false; }
bool maybe_remove_debuff(std::string_view) { return false; }
bool single_target_alive() { return false; }
void enable_single_target_attack() {}
void disable_single_target_attack() {}

void reset_bag_load_state() {}
void reset_hotkey_state() {}
void reset_restock_state() {}

void enable_repair(long long) {}
bool repair_active() { return false; }

void enable_auto_reply(const std::optional<std::string>&, const std::optional<std::string>&) {}
void enable_gang_recruit(std::optional<double>) {}
void enable_team_add() {}

}  // namespace corvel::actions
