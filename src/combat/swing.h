#pragma once
// One swing: a burst of attack key presses against the current target, in one of three models
// decided afresh from the settings at every swing:
//   - rotation (cooldown skills configured): one key chosen by the rotation, tapped;
//   - hold (rotation with attack_hold_filler on): the primary key held down for the whole fight, and
//     only a ready cooldown or proc key tapped on top of it;
//   - all keys (no cooldown skill): every given key in order, unless the proc engine has a key that
//     must fire now.
// Skill keys are pressed bare, after the bar rule; nothing here presses Alt.
#include <optional>
#include <string>
#include <vector>

#include "combat/skills.h"

namespace corvel::combat {

// The worker's and the navigate-and-attack loop's swing; `keys` serve the all-keys model only.
// Never sleeps after the last key: the caller paces the swings.
void do_attack(const std::vector<std::string>& keys);
// Holds the bare primary key of `rot` ("j" for an empty list) down, unless it already is.
void ensure_filler_held(const std::vector<AttackSkill>& rot);
// Lets go of the held filler, if any; never fails.
void release_filler();
// The bare key held as the filler, "" for none.
std::string filler_held();

// The script's swing: nothing while attacking is off or the current target is ignored; the keys (or
// the setting keys_attack, "h") in order with the attack pause after each. hold_alt changes nothing.
void attack(const std::optional<std::vector<std::string>>& keys = std::nullopt,
            std::optional<bool> hold_alt = std::nullopt);

}  // namespace corvel::combat
