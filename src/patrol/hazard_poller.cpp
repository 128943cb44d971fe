#include "patrol/hazard_poller.h"

#include <exception>
#include <string>

#include "base/clock.h"
#include "base/errors.h"
#include "base/text.h"
#include "logger/logger.h"
#include "patrol/hazard_escape.h"
#include "patrol/hazard_watch.h"
#include "patrol/hazard_zones.h"
#include "patrol/state.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::patrol {

namespace {

// One pass: skipped while a menu flow owns the game or the character is off the armed map.
void poll_once() {
    if (shared_state::pause_background.is_set()) return;
    if (const auto armed_for = hazard_region())
        if (text::lower(shared_state::current_map()).find(text::lower(*armed_for)) == std::string::npos) return;
    const TilePos p = read_position(1.0);
    update_hazard_combat(p.x, p.y);
    if (const auto z = hazard_of(p.x, p.y))
        if (!internal::state().hazard_escape.busy()) do_escape(*z, p.x, p.y);
}

}  // namespace

CORVEL_HOOK(hazard_loop_hook, void(double, long long), [](double interval, long long generation) {
    hazard_loop(interval, generation);
})

void hazard_loop(double interval, long long generation) {
    auto& s = internal::state();
    // A newer start (arming again after a disarm) takes over; this one ends at its next test.
    while (s.hazard_running.load() && s.hazard_poller_gen.load() == generation) {
        clock::sleep(interval);
        // The run's exit ends the poller quietly; any other error of the pump ends it too, reported
        // by the thread's own guard on the error output.
        shared_state::check_abort();
        try {
            poll_once();
        } catch (const std::exception&) {
            // A watcher that dies leaves the character standing in the hazard: say why, go on.
            logger::log("hazard", "poller error (continuing):\n" + text::rstrip(describe_current().full));
        }
    }
}

}  // namespace corvel::patrol
