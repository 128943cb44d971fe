#include "package/run_services.h"

#include "base/text.h"
#include "stats/stats.h"

namespace corvel::package::services {

// Each body below is the state of its subsystem today: nothing kept yet means nothing to reset, no
// thread, no walk, no web service. The subsystem's own work replaces the body.

void reset_hazard_zones() {}
void reset_fusion_state() {}
void reset_restock_state() {}
void reset_prof_skill_state() {}
void reset_player_names() {}
void reset_debuff_state() {}
void reset_respawn() {}
void reset_monster_names() {}
void reset_health_counters() {}
void reset_boss_tracker() {}
void reset_buffs() {}

bool login_to_game() { return false; }  // no login walk yet: the user logs in by hand
std::optional<std::string> read_char_identity() { return std::nullopt; }

bool cloud_enabled() { return false; }
void updater_check_and_stage() {}
void sync_maps(const std::string&) {}
std::string script_name_hint() { return {}; }

void enable_restart_with_login() {}
void disable_restart() {}
bool process_is_recovering() { return false; }

void health_start() {}
void health_stop() {}

void set_speed_attack(double) {}
void set_attack_type(long long) {}
void enable_melee() {}
void ignore_mob(const std::vector<std::string>&) {}
void enable_repair(long long) {}
void enable_auto_reply() {}
void enable_gang_recruit() {}
void enable_team_add() {}

void stats_start() {}
void stats_note_paused(bool) {}
void selfcheck_start() {}
void selfcheck_stop() {}
void clear_intervals() {}
bool xp_card_pause(double) { return false; }

void start_bg_hotkey_listener() {}
void disconnect_stage() {}
void focus_stage() {}
std::string norm_class(const std::string& character_class) { return text::lower(text::strip(character_class)); }
unsigned set_thread_execution_state(unsigned) { return 0; }  // no Windows power service here

}  // namespace corvel::package::services
