#pragma once
// The combat module: the combat worker, its fights, the attack skills, the navigate-and-attack loop
// and the random walk, one header per area (combat/flags.h, combat/worker.h, combat/skills.h, ...;
// what combat asks of the modules above it in combat/hooks.h). This header holds combat as the run
// start tunes and resets it.
//
//   combat::set_speed_attack(config::get_float("speed_attack", 0.06));
//   combat::ignore_mob({"belongs to", "Guard", "Chest"});
#include <string>
#include <string_view>
#include <vector>

namespace corvel::combat {

// The pause between attack presses, in seconds, stored untested.
void set_speed_attack(double seconds);
double speed_attack();
// The attack type (0 stop to attack, 1 attack while moving): recorded only.
void set_attack_type(long long mode);
long long attack_type();
// Melee mode as a script set it: recorded only (the worker follows the setting enable_melee).
void enable_melee();
void disable_melee();
bool melee_enabled();
// Adds each name, lower-cased and untrimmed, to the names never attacked (kept across runs).
void ignore_mob(const std::vector<std::string>& names);
void clear_ignored_mobs();
// Exact membership of the lower-cased name (scripts ask this).
bool is_ignored(std::string_view mob_name);
// The attack paths' test: the name is a service NPC's, or some entry occurs inside the lower-cased name.
bool is_ignored_target(std::string_view name);
// The name carries a service word (the setting npc_atlas_keywords): never swung at, ground or hunted.
// A pattern that cannot answer refuses nothing.
bool is_service_npc(std::string_view name);
std::vector<std::string> ignored_mobs();

// Player detection: names learned from player target lines, character-info lines and pet owners,
// trimmed and lower-cased, compared whole; the configured char_name counts too.
bool is_player_name(std::string_view name);
// A spoken line with the shape only another player's target line has ("Warrior;Nyx;800 HP"): records
// the name as its speech handler would and answers true. The attack paths ask it of the line they
// took, because the speech history holds a line before its handlers have run.
bool note_player_target_line(std::string_view spoken);
// Records one name (speech handlers); logs the first sighting under "combat".
void note_player(std::string_view name, std::string_view how);
// Harvests the owners of pets ("Wolf belongs to Stormrider") from entity names.
void note_entity_names(const std::vector<std::string>& names);
std::vector<std::string> player_names();
// Writes the live setting active_pets, the names joined by "|".
void set_active_pets(const std::vector<std::string>& pet_names);

// Arms the profession skill from its settings.
void enable_prof_skill();
// Per-run reset of the profession skill's counters.
void reset_prof_skill_state();
// Forgets the player names seen this run (handlers stay); watch_for_players replaces the two
// detection handlers, so calling it again leaves exactly one pair.
void reset_player_names();
void watch_for_players();
// Clears a pending debuff removal, its confirmation and its ready time.
void reset_debuff_state();

// Installs combat's answers into the modules below (the walker's fight and arming hooks).
void install_hooks();

}  // namespace corvel::combat
