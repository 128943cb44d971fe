#pragma once
// The run's abort pump as every module below run control reaches it.
//
//   shared_state::check_abort();   // before a key press, inside every slice of a long wait
//
// Run control installs its watchdog pump when it loads (it may wait for minutes inside: a user pause,
// the disconnect ladder, a lost focus) and ends the run by throwing ScriptExit. Until then the pump
// returns at once.
//
// A caller that pumps while it holds keys down (a walking leg) says how to let go of them; the pump
// lets go before it holds the caller, so a pause never leaves the character walking. The caller
// presses again itself once the pump returns:
//
//   shared_state::HoldRelease lets_go([&] { keys.release(); });
//   shared_state::check_abort();   // paused: the keys come up first
//   keys.hold(...);                // resumed: pressed again
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::shared_state {

Hook<void()>& abort_pump_hook();

inline void check_abort() { abort_pump_hook()(); }

// The pump's abort test alone: throws ScriptExit (the run's stop line) once the run is stopped, and
// holds nobody. For the waits of a thread the pump's pauses must not hold, which still end with the
// run: a relaunch waits out the boot of a game that is neither focused nor in the world. Fallback:
// nothing (without run control no run is stopped).
Hook<void()>& abort_test_hook();
inline void abort_test() { abort_test_hook()(); }

// Ends the run (run control's stop: says "Bot stopped.", and the next check_abort raises), from
// whichever layer decides it: the XP threshold, a bank limit, a freeze, a closed game, death's last
// budget. Fallback: nothing (without run control only the caller's own exit ends anything).
Hook<void()>& stop_run_hook();
inline void stop_run() { stop_run_hook()(); }

// Why the bot stops the run itself, for the line the run ends with ("The bot stopped the run: ...").
// A layer that stands the run down before it says why notes its cause first, so a check_abort that
// ends the script at the stand-down already names it. The first cause of a run holds; start() clears.
void note_stop_cause(std::string_view said);
std::optional<std::string> stop_cause();
void forget_stop_cause();

// The calling thread's way to let go of what it holds, for as long as the object lives. Nested
// objects stack: the innermost one answers, and the outer one again once it is gone.
class HoldRelease {
public:
    explicit HoldRelease(std::function<void()> let_go);
    ~HoldRelease();
    HoldRelease(const HoldRelease&) = delete;
    HoldRelease& operator=(const HoldRelease&) = delete;

private:
    std::function<void()> let_go_;
    HoldRelease* outer_ = nullptr;
    friend void let_go_before_holding();
};

// The pump, before it holds the calling thread: runs that thread's HoldRelease, if any (its ordinary
// failure is reported quietly; ScriptExit passes). A release that pumps on its own does not run again
// inside itself.
void let_go_before_holding();

}  // namespace corvel::shared_state
