#pragma once
// When a fight must stop and when the character must get away: the fight caps, the flee floors, the
// character's HP reading as combat sees it, and the emergency retreat after a fled fight.
//
// Fleeing is off by default (the survival model is to kill at full speed while the health thread
// drinks); it is an opt-in safety net with two modes, "run" (walk away) and anything else (hold off).
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "combat/hooks.h"
#include "logger/logger.h"

namespace corvel::combat {

// "" keep fighting; "stalled" over the cap with no damage for a cap's worth; "hard" past cap x hard_mult.
std::string fight_cap_verdict(double elapsed, double since_progress, double cap, double hard_mult = 4.0);
// (flee floor, resume floor) in HP; (0, 0) while combat_flee_enabled is off.
std::pair<long long, long long> flee_thresholds();
// The health thread's reading, or (0, 1e9) when it cannot be had: never a flee, never a hold-off.
HpReading hp_reading_safe();

// The log operation a fight passes (the logger's log by default).
using CombatLog = std::function<void(std::string_view tag, std::string_view message, const logger::Speak& speak)>;
// After a fled fight: in mode "run" a walk to a retreat tile away from the monsters, otherwise a
// spoken notice that combat is held off. Nothing while the menu pause is set.
void emergency_retreat(const CombatLog& clog = {});

}  // namespace corvel::combat
