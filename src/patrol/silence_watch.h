#pragma once
// The read-silence record of the patrol's watchdog (one per farm_patrol call): the one record type of
// every read-silence detector, which process supervision's outage test and hold reset receive.
#include "shared_state/silence_watch.h"

namespace corvel::patrol {

using SilenceWatchState = shared_state::SilenceWatchState;

}  // namespace corvel::patrol
