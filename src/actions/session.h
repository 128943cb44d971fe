#pragma once
// Session life: the login walk and the per-run reset of the mount and zero-damage state.
//
//   if (!actions::login_to_game()) tell_user("Please log in by hand.");
#include <string>
#include <string_view>

#include "actions/session_identity.h"

namespace corvel::actions {

// The login walk: drives the login and character-select screens, reading the newest game line before
// every key and never typing into text boxes. True when a character is in the world at the end.
bool login_to_game(double timeout = 45.0);

// Damage landed: the zero-damage and desync streaks back to 0.
void note_kill_landed();
// One fight ended without the target's HP moving; at a streak it looks for the cause and acts.
void note_zero_damage(const std::string& mob_name, long long hp_seen);

// The zero-damage streak to 0 and the mount state back to not mounted, not verified, no failure.
void reset_fusion_state();

// True (with a line under "world" at most once a minute per text) when the game has reported nothing
// for a while, so `what` must not press keys into a login screen or a dead client.
bool refuse_if_no_world(std::string_view what);

}  // namespace corvel::actions
