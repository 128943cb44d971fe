#include "combat/state.h"

namespace corvel::combat {

CombatState& combat_state() {
    static CombatState& s = *new CombatState;  // never destroyed: daemon threads may still use it at exit
    return s;
}

}  // namespace corvel::combat
