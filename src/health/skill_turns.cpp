// The last steps of a health cycle: the running skill after each kill and on its interval, and the
// buff engine's out-of-combat turn (later_steps.h). The loop calls them outside fights and outside
// the menu pause; each tests the pause again, since a menu flow may have taken it meanwhile.
#include "combat/flags.h"
#include <exception>

#include "base/text.h"
#include "combat/hooks.h"
#include "config/config.h"
#include "health/hooks.h"
#include "health/later_steps.h"
#include "keyboard/keyboard.h"
#include "shared_state/shared_state.h"

namespace corvel::health {

void running_skill_turn(LoopContext& ctx, double now) {
    const std::string key = text::strip(config::get("running_skill_key", ""));
    if (key.empty() || shared_state::pause_background.is_set()) return;
    const double kill = combat::last_kill_time();
    const bool due = kill != ctx.run_skill_kill_seen ||
                     now - ctx.run_skill_last_press >= config::get_float("running_skill_interval", 30.0);
    if (!due) return;
    ctx.run_skill_kill_seen = kill;
    ctx.run_skill_last_press = now;
    keyboard::keypress(key);
}

void buff_turn(LoopContext&) {
    if (shared_state::pause_background.is_set()) return;
    try {
        if (combat::buffs_enabled_hook()()) combat::buffs_maybe_use_hook()(false);
        combat::buffs_maybe_continuous_heal_hook()(false);
    } catch (const std::exception&) {
        // The buff engine reports its own faults; a failed turn here only waits for the next cycle.
    }
}

}  // namespace corvel::health
