#include "actions/session_identity.h"

namespace corvel::actions {

CharNameId read_char_id_via_injector() {
    // No agent link to ask: the same answer as an agent that is not there.
    return {};
}

}  // namespace corvel::actions
