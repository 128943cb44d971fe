#pragma once
// The walk-abort hook: one slot through which the thread that walks a patrol leg can end that leg
// early (the target died, a better one came into view, a hazard). Only walks on the thread that armed
// it consult it, so a retreat walk of the combat worker, or any walk on another thread, is never cut
// short by the patrol's check.
//
//   arm_walk_check([] { return spin_check(); });   // owner: the calling thread, then the check
//   if (auto why = run_walk_check(); why && !why->empty()) end_leg(*why);
//   disarm_walk_check();                           // the check, then the owner
//
// The check takes no arguments and answers a short reason to end the leg, or nothing (none or "") to
// walk on. It runs on the walking thread while a direction key is held, so it must answer from what
// it already knows. run_walk_check never raises an ordinary error and never blocks on its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shared_state/shared_state.h"

namespace corvel::navigation {

using WalkCheck = std::function<std::optional<std::string>()>;

// `_walk_check_owner` then `_walk_check`; a null or empty check disarms.
void arm_walk_check(WalkCheck check);
// `_walk_check` then `_walk_check_owner` to none. `_walk_check_hit` stays.
void disarm_walk_check();
// The slots one by one, as the binding and arming code set them (arming writes the owner first).
void set_walk_check(std::shared_ptr<const WalkCheck> check);
void set_walk_check_owner(std::optional<shared_state::ThreadIdent> owner);
std::shared_ptr<const WalkCheck> walk_check();
std::optional<shared_state::ThreadIdent> walk_check_owner();
// True when a hook owner is set and it is the calling thread.
bool walk_check_owned_here();

// `_run_walk_check`: none without a check or on a thread that does not own it; the check's answer
// otherwise (a reason is also stored as the last hit). An ordinary error of the check reads as none,
// without a word: a broken check must not stop walking. ScriptExit passes.
std::optional<std::string> run_walk_check();

// `_walk_check_hit`: the reason the check gave the last time it fired.
std::optional<std::string> walk_check_hit();
void set_walk_check_hit(std::optional<std::string> hit);
void clear_walk_check_hit();

// The run reset's share: check, hit and owner back to none.
void reset_walk_check();

}  // namespace corvel::navigation
