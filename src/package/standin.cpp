// Until the experience-card flows exist: no card pause is made.
#include "package/chores.h"

namespace corvel::package {

bool xp_card_pause(std::optional<double>) { return false; }

}  // namespace corvel::package
