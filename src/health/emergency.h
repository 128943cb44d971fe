#pragma once
// The heal decision's panic-band helpers: the emergency item (only when the red potion cannot heal
// at all: it shares the red potion's cooldown, so reaching for it on a mere cooldown would let the
// weaker item take the stronger one's slots) and the fight-back rule (healing alone cannot out-pace
// heavy damage: when combat is off while something kills the character, switch it back on).
namespace corvel::health {

// heal_key blank, or the red potion count known to be 0 (-1, never read, still counts as usable).
bool red_potion_cannot_heal();
// Presses emergency_heal_key when set, its item (emergency_heal_item, "Plasma") is not counted
// missing from the bag, and the shared clock allows; never twice within 1.0 s.
void fire_emergency_heal(double now_h, long long hp_h);
// Arms combat unless it already fights, a menu flow owns the keys or the death recovery owns the
// game; the hazard rule's hold is let go in every case that gets past the first test.
void fight_back_if_dying(long long hp_h);

}  // namespace corvel::health
