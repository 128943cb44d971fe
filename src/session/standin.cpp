// Until the zero-damage watch exists: a fight without damage is not looked into, so the streak stays
// at rest (reset_fusion_state still zeroes it).
#include "session/session.h"

namespace corvel::session {

void note_kill_landed() {}
void note_zero_damage(const std::string&, long long) {}

}  // namespace corvel::session
