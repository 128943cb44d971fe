#pragma once
// Script chores that run control calls at a run's stop.
//
// The interval timers are package/intervals.h; the card pause is not built yet (package/standin.cpp
// pauses no card).
#include <optional>

namespace corvel::package {

// Cancels every interval timer the script set.
void clear_intervals();

// Pauses the running experience card through the character panel; true when paused or already paused.
bool xp_card_pause(std::optional<double> lock_timeout = std::nullopt);

}  // namespace corvel::package
