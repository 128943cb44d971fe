// The boss watch's answers to the modules below it (the patrol's picker, combat's target guard).
#include "actions/hooks.h"
#include "boss_tracker/boss_tracker.h"
#include "health/hooks.h"

namespace corvel::boss_tracker {

void install_hooks() {
    // The potion scan leaves the bag alone while the tracked boss is up.
    health::boss_up_hook().set([] { return check_now(); });
    // The combat worker never engages the tracked boss; it reports the sighting instead.
    actions::is_boss_hook().set([](const std::string& name) { return is_boss(name); });
    actions::boss_sighting_hook().set([](const std::string& source, const std::string& extra, double dist) {
        note_sighting(source, extra, dist);
    });
}

}  // namespace corvel::boss_tracker
