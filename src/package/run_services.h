#pragma once
// What a run's start, stop and pump need of subsystems that are not built yet, each through exactly
// one function here. Until its subsystem fills it, each does what the system does when that
// subsystem has nothing to do (nothing to reset, no thread to start, no login walk, the web service
// disabled), so a run comes up and goes down cleanly on what is built.
#include <optional>
#include <string>
#include <vector>

namespace corvel::package::services {

// ---- per-run resets of start (every one guarded by its caller) ---------------------------------
void reset_hazard_zones();        // patrol.reset_hazard_zones
void reset_fusion_state();        // actions.reset_fusion_state
void reset_restock_state();       // actions.reset_restock_state
void reset_prof_skill_state();    // actions.reset_prof_skill_state, reset_bag_load_state,
                                  // enable_prof_skill, reset_hotkey_state (one guard)
void reset_player_names();        // actions.reset_player_names, watch_for_players (one guard)
void reset_debuff_state();        // actions.reset_debuff_state
void reset_respawn();             // respawn.reset
void reset_monster_names();       // patrol.reset_monster_names
void reset_health_counters();     // health.reset_run_counters
void reset_boss_tracker();        // boss_tracker.reset
void reset_buffs();               // buffs.reset_state

// ---- session life -------------------------------------------------------------------------------
// actions.login_to_game with its defaults: true when logged in (or no login was needed).
bool login_to_game();
// actions._read_char_identity: the character id read from the character-information panel (presses
// the panel key in the game); nullopt when it cannot be read.
std::optional<std::string> read_char_identity();

// ---- web service and updates --------------------------------------------------------------------
bool cloud_enabled();                            // cloud.enabled
void updater_check_and_stage();                  // updater.check_and_stage(hello answer)
void sync_maps(const std::string& scripts_dir);  // cloud.sync_maps(folder) with its 60 s budget
std::string script_name_hint();                  // _script_name_hint

// ---- process supervision ------------------------------------------------------------------------
void enable_restart_with_login();  // process.set_login_callback(login_to_game) + process.enable_restart()
void disable_restart();            // process.disable_restart
bool process_is_recovering();      // process.is_recovering

// ---- health -------------------------------------------------------------------------------------
void health_start();  // health.start
void health_stop();   // health.stop

// ---- combat, chat, repair -----------------------------------------------------------------------
void set_speed_attack(double value);
void set_attack_type(long long value);
void enable_melee();
void ignore_mob(const std::vector<std::string>& names);
void enable_repair(long long mode);
void enable_auto_reply();
void enable_gang_recruit();
void enable_team_add();

// ---- statistics, self-check, chores -------------------------------------------------------------
void stats_start();
void stats_note_paused(bool active);  // stats.note_paused
void selfcheck_start();
void selfcheck_stop();
void clear_intervals();                // clear_intervals
bool xp_card_pause(double lock_timeout);  // xp_card_pause

// ---- run control's own later stages -------------------------------------------------------------
void start_bg_hotkey_listener();  // _start_bg_hotkey_listener
// The disconnect ladder: holds the caller while game_disconnected is set (not on the login walk's
// own thread); returns when it ends.
void disconnect_stage();
// The focus stage: holds the caller while the game window has lost the focus.
void focus_stage();
// _norm_class: the folded class name used as a key of the archetype table.
std::string norm_class(const std::string& character_class);
// SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); its result (0: refused).
unsigned set_thread_execution_state(unsigned flags);

}  // namespace corvel::package::services
