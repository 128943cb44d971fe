// Until the boss watch exists: nothing is watched.
#include "boss_tracker/boss_tracker.h"

namespace corvel::boss_tracker {

void reset() {}

}  // namespace corvel::boss_tracker
