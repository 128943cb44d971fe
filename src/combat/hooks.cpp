// The fallbacks of combat's upward hooks: what combat does while nobody above answers.
#include "combat/hooks.h"

namespace corvel::combat {

CORVEL_HOOK(class0_monsters_hook, std::vector<wire::OtherEntity>(const wire::EntitySnapshot&),
            [](const wire::EntitySnapshot&) { return std::vector<wire::OtherEntity>(); })
CORVEL_HOOK(attackable_monster_hook, bool(long long, std::string_view, long long),
            [](long long, std::string_view, long long) { return true; })
CORVEL_HOOK(hunt_scale_hook, double(), [] { return 0.0; })
CORVEL_HOOK(retreat_tile_hook, std::optional<TilePos>(int), [](int) { return std::optional<TilePos>(); })

CORVEL_HOOK(hp_reading_hook, HpReading(), [] { return HpReading{}; })

CORVEL_HOOK(proc_preempt_hook, std::string(std::optional<double>), [](std::optional<double>) { return std::string(); })
CORVEL_HOOK(proc_relentless_pick_hook, std::string(std::optional<double>), [](std::optional<double>) { return std::string(); })
CORVEL_HOOK(proc_vengeance_pick_hook, std::string(std::optional<double>), [](std::optional<double>) { return std::string(); })
CORVEL_HOOK(proc_special_for_key_hook, std::string(const std::string&), [](const std::string&) { return std::string(); })
CORVEL_HOOK(proc_note_press_hook, void(const std::string&), [](const std::string&) {})
CORVEL_HOOK(proc_reset_hook, void(), [] {})
CORVEL_HOOK(proc_arm_hook, void(), [] {})
CORVEL_HOOK(proc_leap_opener_hook, std::string(long long), [](long long) { return std::string(); })

CORVEL_HOOK(service_npc_name_hook, bool(std::string_view), [](std::string_view) { return false; })
CORVEL_HOOK(hunt_skip_id_hook, void(std::optional<long long>, std::optional<double>),
            [](std::optional<long long>, std::optional<double>) {})
CORVEL_HOOK(hunt_skip_name_hook, void(const std::string&, std::optional<double>),
            [](const std::string&, std::optional<double>) {})
CORVEL_HOOK(note_kill_time_hook, void(const std::string&, double), [](const std::string&, double) {})
CORVEL_HOOK(heat_note_kill_hook, void(int, int, const std::string&), [](int, int, const std::string&) {})
CORVEL_HOOK(hunt_won_hook, void(), [] {})
CORVEL_HOOK(spawn_kill_confirmed_hook, void(long long, const std::string&), [](long long, const std::string&) {})
CORVEL_HOOK(stats_note_kill_hook, void(bool), [](bool) {})
CORVEL_HOOK(is_boss_hook, bool(std::string_view), [](std::string_view) { return false; })
CORVEL_HOOK(boss_sighting_hook, void(const std::string&, const std::string&, std::optional<double>),
            [](const std::string&, const std::string&, std::optional<double>) {})

CORVEL_HOOK(healer_recovery_hook, bool(), [] { return false; })
CORVEL_HOOK(buffs_enabled_hook, bool(), [] { return false; })
CORVEL_HOOK(buffs_maybe_use_hook, bool(bool), [](bool) { return false; })
CORVEL_HOOK(buffs_maybe_continuous_heal_hook, bool(bool), [](bool) { return false; })

CORVEL_HOOK(note_kill_landed_hook, void(), [] {})
CORVEL_HOOK(note_zero_damage_hook, void(const std::string&, long long), [](const std::string&, long long) {})


}  // namespace corvel::combat
