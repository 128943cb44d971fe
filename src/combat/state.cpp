#include "combat/state.h"

#include "base/state_resets.h"

namespace corvel::combat {

CombatState& combat_state() {
    static CombatState& s = *new CombatState;  // never destroyed: daemon threads may still use it at exit
    return s;
}

namespace {
// The switches and the ignore list stay as the script set them from run to run (the other files of
// combat register the rest of the record); a fresh process has the defaults, no bound entity and no kill.
void reset_combat_switches() {
    CombatState& s = combat_state();
    s.attack_enabled.store(true);
    s.speed_attack.store(0.06);
    s.melee_enabled.store(false);
    s.attack_type.store(0);
    {
        std::lock_guard g(s.ignored_mu);
        s.ignored_mobs.clear();
    }
    s.grind_eid.store(NO_ENTITY);
    s.last_kill_time.store(0.0);
}
}  // namespace

CORVEL_STATE_RESETS("combat", nullptr, reset_combat_switches)

}  // namespace corvel::combat
