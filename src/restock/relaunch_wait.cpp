// A trip asked for while the game is being relaunched waits for the game to be back before it begins.
// The resume after a death that the relaunch's login found, or the patrol's way back after a trip the
// crash cut short, asks for its trip during the relaunch or the grace after it; refused then, it left
// the character to walk back to the farm without what it went to town for, and straight back again.
#include <fmt/format.h>

#include "patrol/farm_patrol.h"
#include "restock/trip.h"
#include "restock/trip_log.h"
#include "shared_state/relaunch_wait.h"

namespace corvel::restock::detail {

bool wait_out_a_relaunch() {
    using shared_state::GameWaitEnd;
    if (!shared_state::another_thread_restarts_the_game()) return true;
    trip_log("the game is being restarted \u2014 this restock waits until it is back and logged in, then runs before "
             "anything walks back to the farm");
    // The farm's own end: a relaunch that cannot bring the game back (no program to start) must not
    // hold the patrol past its stop condition.
    const shared_state::GameWait wait = shared_state::wait_for_the_game(patrol::stop_condition_fired);
    switch (wait.end) {
        case GameWaitEnd::back:
            trip_log(fmt::format("the game is back after {:.0f}s \u2014 restocking now", wait.waited));
            return true;
        case GameWaitEnd::death:  // a death the login found is the death recovery's: its resume asks again
            trip_log("death recovery started while the game was being restarted \u2014 no restock now; the resume "
                     "after the respawn asks for it");
            return false;
        case GameWaitEnd::stopped:
            trip_log("the farm's stop condition was met while the game was being restarted \u2014 no restock now");
            return false;
        case GameWaitEnd::timed_out:
            trip_log(fmt::format("the game is still being restarted after {:.0f}s \u2014 abandoning this restock so no "
                                 "key goes into its login walk",
                                 shared_state::RELAUNCH_WAIT_MAX));
            return false;
    }
    return false;
}

}  // namespace corvel::restock::detail
