#pragma once
// Session life: the per-run reset of the mount and zero-damage state, the zero-damage watch, and the
// no-world guard. Who is logged in is read by actions/session_identity.h; the death recovery is
// session/death.h, the login walk session/login_walk.h (reached as actions::login_to_game), the
// respawn confirmation session/respawn_dialog.h, the budgets session/budgets.h and the ride home that
// ends a session session/ride_home.h.
//
//   if (session::refuse_if_no_world("the bag scan")) return;
//
// The zero-damage watch (session/zero_damage.cpp) runs on the combat worker's thread: a run of fights
// that leave the target's HP flat is traced to a panel, mana, the mount or the spot, and a longer run
// to a desynchronised client, which only a relaunch mends.
#include <optional>
#include <string>
#include <string_view>

#include "actions/session_identity.h"

namespace corvel::session {

inline constexpr long long ZERO_DAMAGE_LIMIT = 3;
inline constexpr long long DESYNC_LIMIT = 12;
inline constexpr double DESYNC_MIN_GAP = 600.0;

// Damage landed: the zero-damage and desync streaks back to 0.
void note_kill_landed();
// One fight ended without the target's HP moving; at a streak it looks for the cause and acts.
void note_zero_damage(const std::string& mob_name, long long hp_seen);
// Fights in a row that ended without the target's HP moving.
long long zero_damage_streak();
void set_zero_damage_streak(long long n);
// Zero-damage fights since the last landed hit or desync relaunch; no run resets it.
long long desync_streak();
// When the last desync relaunch started (monotonic; 0.0: never). Tests set both back.
double desync_last_action();
void reset_desync_for_tests();

// The zero-damage streak to 0 and the mount state back to not mounted, not verified, no failure.
// Takes no lock, presses nothing, never fails.
void reset_fusion_state();

// Whether the character is in the world, as navigation tells it (max_age passed on only when
// given); true when the answer cannot be had.
bool world_is_live(std::optional<double> max_age = std::nullopt);

// True (with a line under "world" at most once a minute per text) when the game has reported nothing
// for a while, so `what` must not press keys into a login screen or a dead client.
bool refuse_if_no_world(std::string_view what);

// Installs the session answers into the modules below (combat's fight ends, the bag scan's guard,
// the login walk).
void install_hooks();

}  // namespace corvel::session
