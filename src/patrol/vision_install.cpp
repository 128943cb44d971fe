// What patrol answers for the modules below it.
#include "combat/hooks.h"
#include "actions/fusion.h"
#include "actions/menu_hooks.h"
#include "health/hooks.h"
#include "navigation/hooks.h"
#include "patrol/hazard_watch.h"
#include "patrol/hazard_zones.h"
#include "patrol/heat_map.h"
#include "patrol/hunt_ledger.h"
#include "patrol/patrol.h"
#include "patrol/vision_bans.h"
#include "patrol/vision_kill_times.h"
#include "patrol/snapshot_cache.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_npc.h"
#include "patrol/vision_queries.h"
#include "patrol/vision_scale.h"

namespace corvel::patrol {

void install_hooks() {
    // Who stands on a blocking tile, combat's binding and HP polls, the pet watch: all from the one
    // shared cache, so walking adds no agent reads.
    navigation::snap_cached_hook().set(
        [](double max_age, bool block, std::string_view purpose) { return snap_cached(max_age, block, purpose); });
    combat::class0_monsters_hook().set([](const wire::EntitySnapshot& snap) {
        std::vector<wire::OtherEntity> out;
        for (const auto* o : class0_monsters(snap.others)) out.push_back(*o);
        return out;
    });
    combat::attackable_monster_hook().set(
        [](long long id, std::string_view name, long long hp) { return is_attackable_monster(id, name, hp); });
    combat::hunt_scale_hook().set([] { return hunt_scale_est(); });
    combat::retreat_tile_hook().set([](int dist) { return retreat_tile(dist); });
    // The engage gate (the combat worker's and the mount control's) and the worker's kill bookkeeping.
    actions::nearest_mob_dist_hook().set([] { return nearest_mob_dist(); });
    combat::hunt_skip_id_hook().set([](std::optional<long long> id, std::optional<double> secs) { hunt_skip_id(id, secs); });
    combat::hunt_skip_name_hook().set(
        [](const std::string& name, std::optional<double> secs) { hunt_skip_name(std::string_view(name), secs); });
    combat::note_kill_time_hook().set([](const std::string& name, double secs) { note_kill_time(name, secs); });
    combat::heat_note_kill_hook().set([](int x, int y, const std::string& region) { note_kill(x, y, region); });
    combat::hunt_won_hook().set([] { note_hunt_won(); });
    // The planner charges the hazard rectangles; every accepted position line may start an escape; the
    // health thread's fight-back lets go of the hazard's hold on combat.
    navigation::hazard_rects_hook().set([](const std::string& region) { return hazard_rects(region); });
    navigation::position_notify_hook().set(
        [](int x, int y, const std::string& region) { notify_position(x, y, region); });
    health::release_hazard_hold_hook().set([] { release_hazard_hold(); });
    // find_object's fallback when the radar cannot name the object.
    actions::npc_tile_by_name_hook().set(
        [](const std::string& name, std::optional<TilePos> expect, std::optional<int> max_off) {
            return npc_tile_by_name(name, expect, max_off ? std::optional<double>(*max_off) : std::nullopt);
        });
}

}  // namespace corvel::patrol
