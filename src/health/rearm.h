#pragma once
// One-shot re-arm timers: a press that must not repeat for a while clears its ready flag and starts
// one of these, whose callback sets the flag again after the delay (at once for a delay of 0 or less).
namespace corvel::health {

void rearm_after(double delay, void (*callback)());

// The three re-arm callbacks of the health module.
void reset_hp_potion();
void reset_hp_heal();
void reset_pet_food();

}  // namespace corvel::health
