// Until the hazard zones exist: none is declared, so no monster stands in one and the reset has
// nothing to clear.
#include "patrol/patrol.h"

namespace corvel::patrol {

void reset_hazard_zones() {}
bool mob_in_hazard(long long, long long, double, double, double, double, std::optional<double>, int) { return false; }

}  // namespace corvel::patrol
