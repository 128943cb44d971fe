// Until the potion counts, the game-alive watchdog, the pet's care and the skill turns exist: no
// count line is listened for, no proof of life is recorded, the watchdog never ends the loop, and
// there is no pet or skill step to take.
#include "health/later_steps.h"

namespace corvel::health {

std::string potion_announce_regex() { return {}; }
void on_potion_announce(const RegexMatch&) {}

void note_mem_hp_liveness(long long) {}
void note_speech_hp_liveness(long long) {}
LivenessVerdict liveness_check(LoopContext&) { return LivenessVerdict::ok; }
ProbeOutcome liveness_probe(LoopContext&, double) { return {}; }

void pet_watch(LoopContext&, double, bool, double) {}
void pet_feeding(LoopContext&, double) {}
void running_skill_turn(LoopContext&, double) {}
void buff_turn(LoopContext&) {}

}  // namespace corvel::health
