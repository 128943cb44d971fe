#include "package/run_services.h"

#include "base/test_seams.h"
#include "base/text.h"
#include "config/config.h"
#include "stats/stats.h"
#include "window/window.h"

namespace corvel::package::services {

namespace {
using O = testing::Overrides;
TestSeams<O>& seams() {
    static TestSeams<O>& s = *new TestSeams<O>;  // never destroyed: parked threads ask it at exit
    return s;
}
}  // namespace

void testing::install(Overrides o) {
    const bool any = o.game_process_alive || o.restart_enabled || o.restart_now || o.host_internet_up ||
                     o.run_login_callback || o.stats_note_paused || o.stats_note_locked || o.stats_speak_summary ||
                     o.stats_kills || o.health_hp_current;
    seams().install(std::move(o), any);
}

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

void enable_restart_with_login() {}
void disable_restart() {}
bool process_is_recovering() { return false; }
// Without the process watcher the game process is the game window: it lives while its window does.
bool game_process_alive() {
    if (auto f = seams().get(&O::game_process_alive)) return f();
    return window::find_game_window() != 0;
}
bool restart_enabled() {
    if (auto f = seams().get(&O::restart_enabled)) return f();
    return false;
}
void restart_now() {
    if (auto f = seams().get(&O::restart_now)) f();
}
bool host_internet_up() {
    if (auto f = seams().get(&O::host_internet_up)) return f();
    return true;  // no probe yet: a missing probe never stops a login
}
bool run_login_callback() {
    if (auto f = seams().get(&O::run_login_callback)) return f();
    return login_to_game();
}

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
void stats_note_paused(bool active) {
    if (auto f = seams().get(&O::stats_note_paused)) f(active);
}
void stats_note_locked(bool active) {
    if (auto f = seams().get(&O::stats_note_locked)) f(active);
}
std::string stats_speak_summary() {
    if (auto f = seams().get(&O::stats_speak_summary)) return f();
    return {};
}
std::optional<long long> stats_kills() {
    if (auto f = seams().get(&O::stats_kills)) return f();
    return std::nullopt;
}
long long health_hp_current() {
    if (auto f = seams().get(&O::health_hp_current)) return f();
    return 0;
}

std::set<std::string> procs_configured_names() {
    static const std::pair<const char*, const char*> kDedicated[] = {
        {"suppress", "suppress_key"},     {"vengeance", "vengeance_key"},     {"pyroblast", "pyroblast_key"},
        {"leap gouge", "leap_gouge_key"}, {"relentless slash", "relentless_key"},
    };
    std::set<std::string> names;
    for (const auto& [tag, key] : kDedicated)
        if (!text::strip(config::get(key, "")).empty()) names.insert(tag);
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        const std::string slot = "attack_skill_" + std::to_string(n);
        const std::string tag = text::lower(text::strip(config::get(slot + "_special", "")));
        if (!tag.empty() && !text::strip(config::get(slot + "_key", "")).empty()) names.insert(tag);
    }
    return names;
}
void selfcheck_start() {}
void selfcheck_stop() {}
void clear_intervals() {}
bool xp_card_pause(double) { return false; }

unsigned set_thread_execution_state(unsigned) { return 0; }  // no Windows power service here

}  // namespace corvel::package::services
