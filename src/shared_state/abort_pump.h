#pragma once
// The run's abort pump as every module below run control reaches it.
//
//   shared_state::check_abort();   // before a key press, inside every slice of a long wait
//
// Run control installs its watchdog pump when it loads (it may wait for minutes inside: a user pause,
// the disconnect ladder, a lost focus) and ends the run by throwing ScriptExit. Until then the pump
// returns at once.
#include "base/hook.h"

namespace corvel::shared_state {

Hook<void()>& abort_pump_hook();

inline void check_abort() { abort_pump_hook()(); }

}  // namespace corvel::shared_state
