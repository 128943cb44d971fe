#pragma once
// The patrol watchdog: one "corvel-patrol-watchdog" thread per farm_patrol call, waking every 30 s
// to notice a patrol that stopped making progress, recover it, and at last stop the bot.
#include <memory>

#include "base/threads.h"

namespace corvel::patrol {

struct PatrolCall;

// Starts the call's watchdog, over the call's watchdog_min (and its text), wd_move_min and run flag.
// It runs until call.wd_running is cleared: the call's clean-up clears it and sets call.wd_wake,
// which cuts the watchdog's 30 s sleep short, and then joins it.
std::shared_ptr<threads::Thread> start_patrol_watchdog(PatrolCall& call);

}  // namespace corvel::patrol
