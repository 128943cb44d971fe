#pragma once
// Health and potions: the health thread, the per-run counters and the last HP reading.
//
//   health::reset_run_counters();   // start of a run
//   health::start();                 // the thread corvel-health
//   speak("health " + std::to_string(health::hp_current()));
//
// Not built yet: health/standin.cpp answers as a system without a health thread (nothing to reset,
// no thread, no reading). hp_current answers through its hook (fallback: the body), so a test sets
// the reading here for every consumer.
#include "base/hook.h"

namespace corvel::health {

// Starts the health thread unless it runs (restarting a dead one); stop marks it to end.
void start();
void stop();
// Per-run reset of the potion bookkeeping, the HP and MP readings and the emergency-heal state.
void reset_run_counters();

// The character's last accepted HP; 0 before the first reading.
Hook<long long()>& hp_current_hook();
inline long long hp_current() { return hp_current_hook()(); }

}  // namespace corvel::health
