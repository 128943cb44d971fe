#include "actions/actions.h"

#include "actions/coordination.h"
#include "actions/session_identity.h"
#include "actions/world_check.h"
#include "navigation/hooks.h"
#include "report/report.h"
#include "shared_state/errands.h"

namespace corvel::actions {

Lock& team_lock() {
    static Lock& l = *new Lock{lock_ranks::team_lock};  // never destroyed: team flows may still run during exit
    return l;
}

void install_hooks() {
    // A death stops the character as a flow's stop does: every walk ends at its next poll. So does a
    // death or a relaunch that came and went while the walk was parked (the abort pump holds it through
    // an outage): the keyboard drops every key of its token, and walking on would only stand still.
    navigation::movement_stopped_hook().set([] {
        return movement_stopped() || shared_state::is_death_recovering() || shared_state::keys_overtaken_here();
    });
    // The corpse walk holds the walk pause for the others and walks through it itself.
    navigation::nav_paused_hook().set([] { return nav_paused() && !walks_through_pause_here(); });
    navigation::clear_walk_stop_hook().set([] {
        set_movement_stopped(false);
        if (!walks_through_pause_here()) set_nav_paused(false);  // the corpse walk leaves the pause as found
    });
    navigation::death_recovering_hook().set([] { return shared_state::is_death_recovering(); });
    // A walk that stands still asks whether the world has the keyboard, and closes what is in front of it.
    navigation::menu_in_front_hook().set([] {
        // A walk whose keys the keyboard refuses stood still for that alone: nothing is in front of it.
        if (shared_state::keys_overtaken_here()) return navigation::MenuInFront::none;
        if (in_the_world()) return navigation::MenuInFront::none;
        return ensure_in_the_world("a walk stood still") ? navigation::MenuInFront::closed
                                                          : navigation::MenuInFront::stays;
    });
    report::char_identity_hook().set([] {
        CharNameId who = read_char_id_via_injector();
        return report::CharIdentity{std::move(who.name), std::move(who.id)};
    });
}

}  // namespace corvel::actions
