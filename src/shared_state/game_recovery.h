#pragma once
// A game process recovery (a relaunch and its login, and the grace time after it) owns the game:
// restock trips, shops and walks stand down until it ends, as the patrol does. Process supervision
// installs the answer; the definitions live in shared_state.cpp.
//
//   if (shared_state::game_recovering()) return false;   // no key goes into the login walk
#include "base/hook.h"

namespace corvel::shared_state {

// Fallback: no recovery.
Hook<bool()>& game_recovering_hook();
// The hook's answer; one that fails reads as no recovery (the next step asks again).
bool game_recovering();

}  // namespace corvel::shared_state
