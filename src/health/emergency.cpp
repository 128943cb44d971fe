// The emergency item and the fight-back rule (emergency.h).
#include "health/emergency.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "combat/flags.h"
#include "actions/coordination.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "health/health.h"
#include "health/hooks.h"
#include "health/potion_gate.h"
#include "health/state_internal.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "shared_state/errands.h"

namespace corvel::health {

bool red_potion_cannot_heal() {
    // A heal_key that names no key is no key either, unless the red potion's own key stands in.
    if (text::strip(config::get_key("heal_key", "1")).empty()) return true;
    std::lock_guard g(shared_state::info_lock);
    return detail::state().hp_potions_available == 0;
}

void fire_emergency_heal(double now_h, long long hp_h) {
    auto& s = detail::state();
    const std::string key = text::strip(config::get("emergency_heal_key", ""));
    if (key.empty() || now_h < s.emergency_heal_next.load()) return;
    const std::string item = config::get("emergency_heal_item", "Plasma");
    bool missing = false;
    quietly("health", "emergency item check", [&] { missing = hotkey_item_missing_hook()(item); });
    if (missing) {
        tlog("heal_emerg_missing", 300.0,
             fmt::format("HP is in the panic band but '{}' is not in the bag \u2014 the emergency heal is unavailable "
                         "for the rest of the run",
                         item));
        return;
    }
    if (!potion_ready("emerg")) return;
    // Armed before the press, so a press that fails still counts as a use.
    note_potion_used("emerg");
    s.emergency_heal_next = now_h + std::max(1.0, potion_cd("emerg"));
    keyboard::keypress(key);
    tlog("heal_emerg", 3.0,
         fmt::format("HP {} in the panic band and the red potion cannot heal \u2014 emergency heal '{}' ({})", hp_h,
                     key, config::get("emergency_heal_item", "Plasma")));
}

void fight_back_if_dying(long long hp_h) {
    try {
        if (combat::single_target_alive() && combat::attack_enabled()) return;  // already fighting
        quietly("health", "hazard hold release", [] { release_hazard_hold_hook()(); });
        if (shared_state::pause_background.is_set()) return;  // target keys would land in the menu
        if (shared_state::is_death_recovering()) return;
        if (town_errands_running_hook()()) return;  // the radar is on NPCs: there is nothing to fight back
        set_restock_combat_paused_hook()(false);  // the trip's end must not arm combat a second time
        combat::enable_attack();
        combat::enable_single_target_attack();
        logger::log("combat",
                    fmt::format("HP {} and the attack loop was not running \u2014 arming it. Something is killing the "
                                "character and the rule is to kill it back, not to keep walking.",
                                hp_h),
                    {.also_speak = true, .speak_text = std::string("Under attack. Fighting back.")});
    } catch (const std::exception&) {
        quiet_error_here("health", "fight-back");  // combat stays as it was
    }
}

}  // namespace corvel::health
