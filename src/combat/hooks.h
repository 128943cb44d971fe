#pragma once
// What combat asks of the modules above it (mob vision, the health thread, the reactive-skill
// engine), each through a hook that combat owns. The module above installs its answer in its own
// install_hooks(); until then, and in unit tests that install nothing, each hook gives the fallback
// written beside it: what combat does while that module has nothing to say. A vision fallback is
// always "unknown", never "nobody there".
//
//   combat::hunt_scale_hook().set([] { return patrol::hunt_scale_est(); });
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "base/tiles.h"
#include "wire/types.h"

namespace corvel::combat {

// ---- mob vision (patrol) ----------------------------------------------------------------------
// The shared entity snapshot: navigation::snap_cached_hook().
// The real monsters the client lists among a snapshot's other entities, in their order. Fallback:
// none of them (only the monster list counts).
Hook<std::vector<wire::OtherEntity>(const wire::EntitySnapshot& snap)>& class0_monsters_hook();
// The monster rule for one entry of the snapshot's monster list (id, name as sent, hp). Fallback:
// every listed entry counts (no rule above to say otherwise).
Hook<bool(long long id, std::string_view name, long long hp)>& attackable_monster_hook();
// World units per tile. Fallback: 0.0 (unknown; distances then use 1800 units a tile).
Hook<double()>& hunt_scale_hook();
// A tile about dist tiles from the character, away from the visible monsters. Fallback: none.
Hook<std::optional<TilePos>(int dist)>& retreat_tile_hook();

// ---- health -------------------------------------------------------------------------------------
// The character's last accepted HP and its age in seconds. Fallback: no reading (0, 1e9).
struct HpReading {
    long long hp = 0;
    double age = 1000000000.0;
};
Hook<HpReading()>& hp_reading_hook();

// ---- reactive skills (procs) --------------------------------------------------------------------
// Each answers a key in skill-key normal form, or "" for none. Fallbacks: no engine, so "" and nothing.
// `now` is monotonic seconds, or none for the engine's own clock.
Hook<std::string(std::optional<double> now)>& proc_preempt_hook();
Hook<std::string(std::optional<double> now)>& proc_relentless_pick_hook();
Hook<std::string(std::optional<double> now)>& proc_vengeance_pick_hook();
Hook<std::string(const std::string& key)>& proc_special_for_key_hook();
Hook<void(const std::string& key)>& proc_note_press_hook();
Hook<void()>& proc_reset_hook();
Hook<void()>& proc_arm_hook();
// The opener for a fresh target at that many yards ("" none).
Hook<std::string(long long yards)>& proc_leap_opener_hook();

// ---- what the combat worker reads and books above combat ----------------------------------------
// Whether the name carries a service word (a storehouse keeper, a pharmacist, a broker): such an
// entity is never a target. Fallback: false (no pattern to say so).
Hook<bool(std::string_view name)>& service_npc_name_hook();
// The hunt picker leaves that entity id / that species alone for secs (none: its default). Fallback: nothing.
Hook<void(std::optional<long long> mob_id, std::optional<double> secs)>& hunt_skip_id_hook();
Hook<void(const std::string& name, std::optional<double> secs)>& hunt_skip_name_hook();
// One kill of that species took seconds. Fallback: nothing.
Hook<void(const std::string& name, double seconds)>& note_kill_time_hook();
// One kill (or vanish) at the character's tile on the region's heat map. Fallback: nothing.
Hook<void(int x, int y, const std::string& region)>& heat_note_kill_hook();
// The open hunt approach ended in our kill. Fallback: nothing.
Hook<void()>& hunt_won_hook();
// The spawn slot of a bound entity died now. Fallback: nothing.
Hook<void(long long eid, const std::string& region)>& spawn_kill_confirmed_hook();
// The run statistics: a kill (gone false) or a vanish (gone true). Fallback: nothing counted.
Hook<void(bool gone)>& stats_note_kill_hook();
// The boss watch: is that the armed boss (the hunt picker asks it too); a sighting of it. Fallbacks:
// no boss armed; nothing.
Hook<bool(std::string_view name)>& is_boss_hook();
Hook<void(const std::string& source, const std::string& extra, std::optional<double> dist)>& boss_sighting_hook();

// ---- health and buffs ---------------------------------------------------------------------------
// The healer channel is restoring HP: the fight idles. Fallback: false.
Hook<bool()>& healer_recovery_hook();
// The buff engine, for the fight's buff turn and the health thread's alike: any buff configured; use
// one (true when one was cast); the continuous heal (true when pressed). Fallbacks: none configured,
// nothing cast, false.
Hook<bool()>& buffs_enabled_hook();
Hook<bool(bool in_combat)>& buffs_maybe_use_hook();
Hook<bool(bool in_combat)>& buffs_maybe_continuous_heal_hook();

// ---- session life -------------------------------------------------------------------------------
// Damage landed; a fight ended without the target's HP moving. Fallbacks: no zero-damage watch, nothing.
Hook<void()>& note_kill_landed_hook();
Hook<void(const std::string& mob_name, long long hp_seen)>& note_zero_damage_hook();

// ---- run control ----------------------------------------------------------------------------------

}  // namespace corvel::combat
