#include "shared_state/abort_pump.h"

namespace corvel::shared_state {

CORVEL_HOOK(abort_pump_hook, void(), [] {})

}  // namespace corvel::shared_state
