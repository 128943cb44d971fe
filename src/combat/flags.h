#pragma once
// What the combat worker publishes to the threads beside it (health, buffs, patrol, supervision),
// and the few switches those threads pull on it.
//
//   if (combat::grind_active()) return;            // a fight owns the character
//   if (now - combat::last_kill_time() > 600) ...   // no kill for ten minutes
//   combat::maybe_remove_debuff(stat_line);         // the health thread hands over every stat reply
//
// Plain values read and written whole from any thread, without a lock.
#include <string_view>

#include "base/hook.h"

namespace corvel::combat {

// True while the combat worker is inside a fight.
bool grind_active();
// Monotonic seconds of the last fight recorded as killed or gone; 0.0 before the first.
double last_kill_time();

// The attack switch: on at load; while off no attack path attacks and the worker starts no fight.
bool attack_enabled();
void enable_attack();
void disable_attack();

// True while a debuff reported on the character waits for its cleanse.
bool debuff_remove_pending();
// Records whether the stat line carries a debuff tag, then casts the cleanse skill when one is
// pending and its cooldown has passed. Nothing without `debuff_remove_skill_key`. True when it pressed.
bool maybe_remove_debuff(std::string_view stat_line);

// The combat worker "corvel-single-target": alive and marked running.
bool single_target_alive();
// Re-reads the attack speed, resets the rotation and starts the worker unless one is alive and running.
void enable_single_target_attack();
// The arming itself, the one seam for units that must not start a real worker. Fallback: the real arm.
Hook<void()>& arm_single_target_hook();
// Seams inside the arming's one step, for tests that hold an arming there: called once the step has
// found no live worker (before the raise and the start), and when an arming finds another arming in
// its step and is about to wait for it. Fallbacks: nothing.
Hook<void()>& arming_step_hook();
Hook<void()>& arming_waits_hook();
void disable_single_target_attack();
// The worker's armed flag and its generation (raised by each arm that starts a thread).
bool single_target_running();
long long single_target_gen();

}  // namespace corvel::combat
