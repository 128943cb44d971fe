// Until patrol exists: no hazard zones are declared and no monster names are learned.
#include "patrol/patrol.h"

namespace corvel::patrol {

void reset_hazard_zones() {}
void reset_monster_names() {}

}  // namespace corvel::patrol
