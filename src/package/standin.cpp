// Until the script chores exist: no interval timer is ever set, and no card pause is made.
#include "package/chores.h"

namespace corvel::package {

void clear_intervals() {}

bool xp_card_pause(std::optional<double>) { return false; }

}  // namespace corvel::package
