#pragma once
// Combat, as the run start tunes and resets it.
//
//   actions::set_speed_attack(config::get_float("speed_attack", 0.06));
//   actions::ignore_mob({"belongs to", "Guard", "Chest"});
#include <string>
#include <vector>

namespace corvel::actions {

// The pause between attack presses, in seconds.
void set_speed_attack(double seconds);
// The attack type the combat code uses.
void set_attack_type(long long mode);
// Switches melee mode on (nothing switches it off).
void enable_melee();
// Adds each name, lower-cased, to the names never attacked (kept across runs).
void ignore_mob(const std::vector<std::string>& names);

// Arms the profession skill from its settings.
void enable_prof_skill();
// Per-run reset of the profession skill's counters.
void reset_prof_skill_state();
// Forgets the player names seen this run; watch_for_players registers the detection handlers again.
void reset_player_names();
void watch_for_players();
// Clears a pending debuff removal, its confirmation and its ready time.
void reset_debuff_state();

}  // namespace corvel::actions
