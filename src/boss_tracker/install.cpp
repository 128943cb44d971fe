// The boss watch's answers to the modules below it (the patrol's picker, combat's target guard).
#include "boss_tracker/boss_tracker.h"

namespace corvel::boss_tracker {

void install_hooks() {}

}  // namespace corvel::boss_tracker
