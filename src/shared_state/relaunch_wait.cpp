#include "shared_state/relaunch_wait.h"

#include "base/clock.h"
#include "base/interrupt.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"
#include "shared_state/shared_state.h"

namespace corvel::shared_state {

namespace {

// Ctrl-C must reach the script's own thread through a wait of minutes.
void poll_pause() {
    if (interrupt::watched())
        interrupt::sleep(RELAUNCH_POLL);
    else
        clock::sleep(RELAUNCH_POLL);
}

}  // namespace

bool another_thread_restarts_the_game() {
    if (relaunch_is_mine() || login_walk_is_mine()) return false;
    return game_recovering() || login_in_progress.is_set();
}

GameWait wait_for_the_game(const std::function<bool()>& stop_when) {
    const double since = clock::monotonic();
    const auto ended = [&](GameWaitEnd end) { return GameWait{end, clock::monotonic() - since}; };
    while (another_thread_restarts_the_game()) {
        if (is_death_recovering()) return ended(GameWaitEnd::death);
        if (stop_when && stop_when()) return ended(GameWaitEnd::stopped);
        if (clock::monotonic() - since >= RELAUNCH_WAIT_MAX) return ended(GameWaitEnd::timed_out);
        check_abort();
        poll_pause();
    }
    return ended(GameWaitEnd::back);
}

}  // namespace corvel::shared_state
