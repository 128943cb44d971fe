// Until the hazard zones exist: none are declared, so the reset has nothing to clear.
#include "patrol/patrol.h"

namespace corvel::patrol {

void reset_hazard_zones() {}

}  // namespace corvel::patrol
