#pragma once
// What a run's start, stop and pump need of subsystems that are not built yet, each through exactly
// one function here. Until its subsystem fills it, each does what the system does when that
// subsystem has nothing to do (nothing to reset, no thread to start, no login walk, the web service
// disabled), so a run comes up and goes down cleanly on what is built.
#include <functional>
#include <optional>
#include <set>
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

// ---- process supervision ------------------------------------------------------------------------
void enable_restart_with_login();  // process.set_login_callback(login_to_game) + process.enable_restart()
void disable_restart();            // process.disable_restart
bool process_is_recovering();      // process.is_recovering
bool game_process_alive();         // process.game_process_alive
bool restart_enabled();            // process._restart_enabled
void restart_now();                // process._restart_now: the relaunch recovery on this thread
bool host_internet_up();           // process.host_internet_up: true when the probe cannot run
// process._login_callback, or actions.login_to_game when none is set: true when in the world.
bool run_login_callback();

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
void stats_note_locked(bool active);  // stats.note_locked
std::string stats_speak_summary();    // stats.speak_summary: "" when no run is counted
std::optional<long long> stats_kills();  // stats._S["kills"], nullopt when no run is counted
long long health_hp_current();        // health._hp_current: 0 before the first reading
// procs.configured_names: the special tags whose key setting, or an attack slot 2.. with a key, names them.
std::set<std::string> procs_configured_names();
void selfcheck_start();
void selfcheck_stop();
void clear_intervals();                // clear_intervals
bool xp_card_pause(double lock_timeout);  // xp_card_pause

// SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); its result (0: refused).
unsigned set_thread_execution_state(unsigned flags);

// Tests: replacements for the services run control's stages call (empty members keep the real one).
namespace testing {
struct Overrides {
    std::function<bool()> game_process_alive;
    std::function<bool()> restart_enabled;
    std::function<void()> restart_now;
    std::function<bool()> host_internet_up;
    std::function<bool()> run_login_callback;
    std::function<void(bool)> stats_note_paused;
    std::function<void(bool)> stats_note_locked;
    std::function<std::string()> stats_speak_summary;
    std::function<std::optional<long long>()> stats_kills;
    std::function<long long()> health_hp_current;
};
// Installs `o` until the next call; install({}) puts the real services back.
void install(Overrides o);
}  // namespace testing

}  // namespace corvel::package::services
