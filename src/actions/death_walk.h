#pragma once
// Whether a walk or a journey must end because of a death: the walkers' shared test.
//
//   const long long token = actions::death_generation();    // when the journey begins
//   if (actions::death_ends_walk(token)) return false;       // at every poll
#include "actions/coordination.h"

namespace corvel::actions {

// A death came since generation `token` was read, or a recovery owns the character now. Walkers test it
// at every poll, so a death ends them within one.
bool death_ends_walk(long long token);

}  // namespace corvel::actions
