#pragma once
// Auto-resurrect: hears the game's two death lines, tells a real death from an old kill line the game
// reads out again, stops combat, walking and the health thread's care, and hands the slow work to the
// thread "corvel-death-recovery": the user's respawn script scripts/mortal.py (with its re-runs when
// the character dies again at once), then the script's resume routine, then a respawn after a death
// on the walk home. Each respawn must show a sign of life (a position line, or HP above 0) or the
// script runs again; still dead after the re-runs, the recovery says so once and stops the run. Every
// other way out switches back on what was on; every way out frees the menus and sets the event.
//
//   auto evt = session::enable_auto_resurrect({[] { restock_and_go_back(); }, nullptr});
//   evt->event.wait();                   // set again once a recovery has ended
//   session::disable_auto_resurrect();   // the handlers go; a running recovery runs to its end
//
// The death state the other modules read lives below them: the event (actions/session_state.h), the
// recovering flag and the generation (actions/coordination.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "actions/session_state.h"
#include "base/hook.h"
#include "base/regex.h"
#include "base/sync.h"
#include "base/threads.h"
#include "configcheck/configcheck.h"
#include "memsafe/memsafe.h"

namespace corvel::session {

inline constexpr const char* KILL_LINE_PATTERN = "^You were killed by";
inline constexpr const char* RESPAWN_MENU_PATTERN = "^Please select your respawn method";
inline constexpr const char* RESPAWN_MENU_MARK = "respawn method";
inline constexpr const char* DEATH_HP_PURPOSE = memsafe::DEATH_LOOK_PURPOSE;
inline constexpr long long REPLAY_HP_ABOVE = 1000;  // a kill line above this HP is old chat read again
inline constexpr const char* DEATH_SETTLE_REASON = "death / respawn";
inline constexpr double DEATH_SETTLE = 20.0;
inline constexpr double REPLY_LOCK_WAIT = 1.5;
inline constexpr const char* RESPAWN_SCRIPT = configcheck::RESPAWN_SCRIPT;
inline constexpr int RESPAWN_RERUNS = 3;
inline constexpr const char* RESPAWN_DID_NOT_TAKE = "The respawn did not take; the character is still dead.";
inline constexpr const char* RESPAWN_SCRIPT_MISSING =
    "There is no respawn script, scripts/mortal.py, so the character cannot be respawned.";
inline constexpr const char* RECOVERY_THREAD = "corvel-death-recovery";

// Arms auto-resurrect (always clearing the recovering flag first). Armed already: the routine
// replaces the one on the existing event, which is returned; no second pair of handlers.
std::shared_ptr<actions::ResurrectEvent> enable_auto_resurrect(actions::ResumeRoutine on_resume = {});
// Removes both handlers; the event, the flags and a running recovery are left alone.
void disable_auto_resurrect();
bool auto_resurrect_armed();

// The HP in the game's memory, when the read-safety gate lets a read through: a kill line's
// corroboration, and the death watch's look.
std::optional<long long> death_memory_hp();

// The speech handler of both lines, bound to the event it was registered with (tests call it).
void on_death(const RegexMatch& line, const std::shared_ptr<actions::ResurrectEvent>& evt);

// A respawn-menu line heard once the respawn took (the game spoke a position line since the newest
// death): the character died again.
Event& death_again();
// Set once the first run of the respawn script of the last accepted death has returned.
Event& respawn_done();
// Monotonic time of the last accepted death; 0.0: none.
double death_started_at();
// Tests: the time of the last accepted death as a death would store it.
void set_death_started_at(double t);

// The run statistics' death count. Fallback: nothing is counted.
Hook<void()>& note_death_hook();
// How the recovery thread is started. Fallback: threads::start_daemon.
Hook<std::shared_ptr<threads::Thread>(std::string name, std::function<void()> body)>& start_recovery_hook();
// The run giving up for good, before the give-up is said: from here no key goes down. Run control
// installs its stand-down (the abort raised as well). Fallback: key-downs close.
Hook<void()>& stand_down_hook();
// Test seam on the recovery thread, once the first respawn is done and before the test for a death
// since (a respawn-menu line now is a death again). Fallback: nothing. A flow holds the recovery here
// to die again in that moment, which the game leaves no time for.
Hook<void()>& after_first_respawn_hook();

}  // namespace corvel::session
