#include "actions/actions.h"

#include "actions/combat_flags.h"
#include "actions/coordination.h"
#include "actions/prof_skill.h"
#include "actions/repair.h"
#include "actions/session_identity.h"
#include "navigation/hooks.h"
#include "report/report.h"

namespace corvel::actions {

Lock& team_lock() {
    static Lock& l = *new Lock;  // never destroyed: team flows may still run during exit
    return l;
}

void install_hooks() {
    navigation::movement_stopped_hook().set([] { return movement_stopped(); });
    // The corpse walk holds the walk pause for the others and walks through it itself.
    navigation::nav_paused_hook().set([] { return nav_paused() && !corpse_walk_on_this_thread(); });
    navigation::repair_active_hook().set([] { return repair_active(); });
    // The fight's own walk to a corpse is not held back by the fight it belongs to.
    navigation::grind_active_hook().set([] { return grind_active() && !corpse_walk_on_this_thread(); });
    navigation::enable_single_target_attack_hook().set([] { enable_single_target_attack(); });
    navigation::clear_walk_stop_hook().set([] {
        set_movement_stopped(false);
        if (!corpse_walk_on_this_thread()) set_nav_paused(false);  // the corpse walk leaves the pause as found
    });
    navigation::death_recovering_hook().set([] { return is_death_recovering(); });
    report::char_identity_hook().set([] {
        CharNameId who = read_char_id_via_injector();
        return report::CharIdentity{std::move(who.name), std::move(who.id)};
    });
}

}  // namespace corvel::actions
