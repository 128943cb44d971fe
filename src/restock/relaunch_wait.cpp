// A trip asked for while the game is being relaunched waits for the game to be back before it begins.
// The resume after a death that the relaunch's login found, or the patrol's way back after a trip the
// crash cut short, asks for its trip during the relaunch or the grace after it; refused then, it left
// the character to walk back to the farm without what it went to town for, and straight back again.
#include <fmt/format.h>

#include "base/clock.h"
#include "patrol/farm_patrol.h"
#include "restock/trip.h"
#include "restock/trip_log.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"
#include "shared_state/shared_state.h"

namespace corvel::restock::detail {

namespace {

constexpr double RELAUNCH_POLL = 0.2;

// A relaunch, its login walk or the grace after it, a closed client or a silent agent owns the game. Never
// on the relaunch's or the login walk's own thread, which would wait for itself.
bool another_thread_restarts_the_game() {
    if (shared_state::relaunch_is_mine() || shared_state::login_walk_is_mine()) return false;
    return shared_state::game_recovering() || shared_state::login_in_progress.is_set();
}

}  // namespace

bool wait_out_a_relaunch() {
    if (!another_thread_restarts_the_game()) return true;
    trip_log("the game is being restarted \u2014 this restock waits until it is back and logged in, then runs before "
             "anything walks back to the farm");
    const double since = clock::monotonic();
    while (another_thread_restarts_the_game()) {
        // A death the login found is the death recovery's: its resume asks for the trip again.
        if (shared_state::is_death_recovering()) {
            trip_log("death recovery started while the game was being restarted \u2014 no restock now; the resume "
                     "after the respawn asks for it");
            return false;
        }
        // The farm's own end: a relaunch that cannot bring the game back (no program to start) must not
        // hold the patrol past its stop condition.
        if (patrol::stop_condition_fired()) {
            trip_log("the farm's stop condition was met while the game was being restarted \u2014 no restock now");
            return false;
        }
        if (clock::monotonic() - since >= RELAUNCH_WAIT_MAX) {
            trip_log(fmt::format("the game is still being restarted after {:.0f}s \u2014 abandoning this restock so no "
                                 "key goes into its login walk",
                                 RELAUNCH_WAIT_MAX));
            return false;
        }
        shared_state::check_abort();
        clock::sleep(RELAUNCH_POLL);
    }
    trip_log(fmt::format("the game is back after {:.0f}s \u2014 restocking now", clock::monotonic() - since));
    return true;
}

}  // namespace corvel::restock::detail
