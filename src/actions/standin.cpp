// Until session life's mount control exists: nothing is pressed, so only a dismount (no beast is
// ridden) ends in the requested state.
#include "actions/session_state.h"

namespace corvel::actions {

bool set_fusion_beast(bool mounted) { return !mounted; }

}  // namespace corvel::actions
