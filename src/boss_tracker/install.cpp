// The boss watch's answers to the modules below it (the patrol's picker, combat's target guard).
#include "actions/fusion.h"
#include "combat/hooks.h"
#include "boss_tracker/boss_tracker.h"
#include "patrol/picker_hooks.h"

namespace corvel::boss_tracker {

void install_hooks() {
    // The mount control abandons its flow while the boss is up, so the script can leave the map; the
    // potion scan leaves the bag alone.
    actions::boss_check_now_hook().set([] { return check_now(); });
    // The combat worker never engages the tracked boss (it reports the sighting instead), and the
    // hunt picker never picks it.
    combat::is_boss_hook().set([](std::string_view name) { return is_boss(name); });
    combat::boss_sighting_hook().set([](const std::string& source, const std::string& extra, std::optional<double> dist) {
        note_sighting(source, extra, dist);
    });
    // The picker's scan reads the whole snapshot, not the monsters the picker kept: its attackable
    // rule drops everything at or above the NPC floor, and a boss has that many HP.
    patrol::boss_check_entities_hook().set(
        [](const std::vector<patrol::MonsterView>&, const wire::EntitySnapshot& snap, double scale) {
            check_entities(records_of(snap, true), snap.self, scale);
        });
}

}  // namespace corvel::boss_tracker
