// The boss watch's answers to the modules below it (the patrol's picker, combat's target guard).
#include "actions/fusion.h"
#include "combat/hooks.h"
#include "boss_tracker/boss_tracker.h"
#include "health/hooks.h"
#include "patrol/picker_hooks.h"

namespace corvel::boss_tracker {

void install_hooks() {
    // The potion scan leaves the bag alone while the tracked boss is up.
    health::boss_up_hook().set([] { return check_now(); });
    // The mount control abandons its flow while the boss is up, so the script can leave the map.
    actions::boss_check_now_hook().set([] { return check_now(); });
    // The combat worker never engages the tracked boss; it reports the sighting instead.
    combat::is_boss_hook().set([](const std::string& name) { return is_boss(name); });
    combat::boss_sighting_hook().set([](const std::string& source, const std::string& extra, double dist) {
        note_sighting(source, extra, dist);
    });
    // The picker's scan: its monsters, then every other entity and the chests of the snapshot.
    patrol::boss_check_entities_hook().set(
        [](const std::vector<patrol::MonsterView>& mobs, const wire::EntitySnapshot& snap, double scale) {
            std::vector<EntityRecord> recs;
            recs.reserve(mobs.size() + snap.others.size() + snap.chests.size());
            for (const auto& m : mobs) recs.push_back(EntityRecord{m.name, m.hp, m.wx, m.wy, std::nullopt, m.id});
            for (const auto& o : snap.others) recs.push_back(EntityRecord{o.name, o.hp, o.wx, o.wy, o.f, o.id});
            for (const auto& c : snap.chests) recs.push_back(EntityRecord{c.name, std::nullopt, c.wx, c.wy, c.f, c.id});
            check_entities(recs, snap.self, scale);
        });
    patrol::is_boss_hook().set([](std::string_view name) { return is_boss(name); });
}

}  // namespace corvel::boss_tracker
