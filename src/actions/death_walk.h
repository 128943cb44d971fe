#pragma once
// Whether a walk or a journey must end because of a death: the walkers' shared test.
//
//   const long long token = actions::death_generation();    // when the journey begins
//   if (actions::death_ends_walk(token)) return false;       // at every poll
//
// A trip's errands (NPC menus, shop counters, quantity boxes, the binding pass) end the same way, and
// also while the game is relaunched or logging in: each key they pressed would go into the respawn
// menu or the login walk. The trip takes the token for its thread; the steps below it only ask.
//
//   const actions::ErrandToken errand;               // at the trip's start
//   if (actions::errand_ends()) return false;         // before each key of a step
#include "actions/coordination.h"

namespace corvel::actions {

// A death came since generation `token` was read, or a recovery owns the character now. Walkers test it
// at every poll, so a death ends them within one.
bool death_ends_walk(long long token);

// The death generation at construction, for the calling thread's errands until destruction. An outer
// token of the same thread stands (a nested trip belongs to the outer one's journey).
class ErrandToken {
public:
    ErrandToken();
    ~ErrandToken();
    ErrandToken(const ErrandToken&) = delete;
    ErrandToken& operator=(const ErrandToken&) = delete;

private:
    bool outer_;
};

// On the calling thread: a death since its errand token (none held: a death recovery now), or a game
// relaunch or a login walk of another thread in progress.
bool errand_ends();
// What errand_ends() found, for a log line: "death", "recovery" or "" (none).
const char* errand_end_cause();
// errand_ends(), but only on a thread that holds an errand token: the menu search and the object
// finder ask this one, so the respawn script's own menu search (no token, a recovery running) goes on.
bool errand_ends_here();

}  // namespace corvel::actions
