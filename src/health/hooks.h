#pragma once
// The health module's calls up the layer table. Each hook's fallback is what health does while the
// module above has not loaded its answer.
//
//   health::stop_run_hook()();                 // a bank limit ends the run (run control installs stop)
//   auto bare = health::ensure_tab_for_hook()("tab2:4");   // the buff engine switches skill bars
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::health {

// Ends the run. Run control installs its stop; without it only the health thread stands down.
Hook<void()>& stop_run_hook();

// Makes the skill bar that holds the key active and returns the bare key (the buff engine). Without
// it there is one skill bar, and the key is pressed as configured.
Hook<std::string(std::string_view key)>& ensure_tab_for_hook();

// Holds a skill key (a "+" combination with its modifier) for max(0.1, hold) seconds (the buff
// engine). Without it the key is held through the keyboard's own press.
Hook<void(std::string_view key, double hold)>& held_cast_hook();

// Lets go of the hazard rule's hold on combat (the patrol's flag goes false). Without a hazard rule
// nothing holds combat off, so there is nothing to let go.
Hook<void()>& release_hazard_hold_hook();

}  // namespace corvel::health
