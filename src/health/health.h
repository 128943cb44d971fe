#pragma once
// Health and potions: the health thread corvel-health, the feature switches, the per-run reset and
// the last readings.
//
//   health::reset_run_counters();   // start of a run
//   health::start();                 // the thread corvel-health
//   health::enable_regen();          // character care: the R poll, potions, the heal decision
//   speak("health " + std::to_string(health::hp_current()));
//
// The areas have their own headers: readings.h (HP readings and thresholds), potion_gate.h (the
// shared potion cooldowns), stat_poll.h, char_potions.h, heal_decision.h, emergency.h,
// healer_channel.h; hooks.h holds the calls up the layer table.
#include <string>

#include "base/hook.h"

namespace corvel::health {

// Starts the health thread unless it runs (restarting a dead one); stop marks it to end and removes
// the potion count handler. It does not wait: the loop ends at the top of its next cycle.
void start();
void stop();
// Whether a health thread is alive right now.
bool thread_alive();

// Per-run reset of the potion bookkeeping, the HP and MP readings and the emergency-heal state.
void reset_run_counters();

// Feature switches: each writes its flag only; the health loop reads them every cycle.
void enable_regen();
void disable_regen();
void enable_pet_regen();
void disable_pet_regen();
void enable_pet_food();
void disable_pet_food();
bool regen_enabled();
bool pet_regen_enabled();
bool pet_food_enabled();

// When HP last proved the game alive (an answered HP query, or a reading that changed); 0.0: never.
// Read without a lock.
double hp_live_time();

// The last accepted character HP and MP (read under info_lock); 0 before the first reading.
long long get_hp();
long long get_mp();

// The character's last accepted HP; 0 before the first reading. Answers through its hook (fallback:
// get_hp), so a test sets the reading here for every consumer.
Hook<long long()>& hp_current_hook();
inline long long hp_current() { return hp_current_hook()(); }

// The throttled trace line of the health module: logged under "health" at most once per gap for
// each key (throttle key "health.<key>"), at INFO. Never raises.
void tlog(const char* key, double gap, const std::string& message);

// Nothing below health needs an answer from it yet; idempotent (package::load() calls it).
void install_hooks();

}  // namespace corvel::health
