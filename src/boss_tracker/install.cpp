// The boss watch's answers to the modules below it (the patrol's picker, combat's target guard).
#include "boss_tracker/boss_tracker.h"
#include "health/hooks.h"

namespace corvel::boss_tracker {

void install_hooks() {
    // The potion scan leaves the bag alone while the tracked boss is up.
    health::boss_up_hook().set([] { return check_now(); });
}

}  // namespace corvel::boss_tracker
