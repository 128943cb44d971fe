// Until session life exists: no zero-damage watchdog (no streak is kept, so nothing is counted or
// acted on), no mount state to reset, and nothing tells a login screen from a world, so nothing is
// refused.
#include "session/session.h"

namespace corvel::session {

void note_kill_landed() {}
void note_zero_damage(const std::string&, long long) {}
void reset_fusion_state() {}
bool refuse_if_no_world(std::string_view) { return false; }

}  // namespace corvel::session
