#pragma once
// Session life: the per-run reset of the mount and zero-damage state, the zero-damage watch, and the
// no-world guard. Who is logged in is read by actions/session_identity.h; the login walk is
// actions::login_to_game (actions/menu_pause_ops.h).
//
//   if (session::refuse_if_no_world("the bag scan")) return;
//
// Not built yet: session/standin.cpp keeps no streak and refuses nothing.
#include <string>
#include <string_view>

#include "actions/session_identity.h"

namespace corvel::session {

// Damage landed: the zero-damage and desync streaks back to 0.
void note_kill_landed();
// One fight ended without the target's HP moving; at a streak it looks for the cause and acts.
void note_zero_damage(const std::string& mob_name, long long hp_seen);

// The zero-damage streak to 0 and the mount state back to not mounted, not verified, no failure.
void reset_fusion_state();

// True (with a line under "world" at most once a minute per text) when the game has reported nothing
// for a while, so `what` must not press keys into a login screen or a dead client.
bool refuse_if_no_world(std::string_view what);

// Installs the session answers into the modules below (combat's fight ends, the bag scan's guard).
void install_hooks();

}  // namespace corvel::session
