// The ride home runs once per process (the budgets set their finishing flag first) and on the farm
// script's thread, from the patrol's turn. Nothing here switches combat back on: the run ends.
#include "session/ride_home.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <string>

#include "actions/fusion.h"
#include "atlas/atlas.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "base/quiet.h"
#include "base/text.h"
#include "base/tiles.h"
#include "combat/flags.h"
#include "config/config.h"
#include "logger/logger.h"
#include "session/log_line.h"
#include "patrol/vision_queries.h"
#include "restock/trip.h"
#include "session/budgets.h"
#include "shared_state/position.h"
#include "speak/speak.h"

namespace corvel::session {

namespace {

// A plain pause (the finish no longer answers the abort flag) that still lets Ctrl-C through on the
// script's thread.
void settle_pause(double seconds) {
    if (interrupt::watched())
        interrupt::sleep(seconds);
    else
        clock::sleep(seconds);
}

void combat_off() {
    quietly("public", "switch the attacks off", [] { combat::disable_attack(); });
    quietly("public", "stop the combat worker", [] { combat::disable_single_target_attack(); });
}

// A monster near, or a kill so fresh that its neighbours may be coming: the game refuses a mount
// mid-fight, and a rider in a fight cannot strike back.
bool combat_busy() {
    bool busy = false;
    try {
        const std::optional<long long> near = patrol::mobs_within(FINISH_NEAR_TILES, 0.5);
        busy = near && *near > 0;  // no vision: nothing known to wait for
    } catch (const std::exception&) {
        quiet_error_here("public", "count the monsters near");
        busy = false;
    }
    try {
        if (last_kill_age_hook()() < FINISH_KILL_RECENT) busy = true;
    } catch (const std::exception&) {
        quiet_error_here("public", "read the last kill's age");  // the crowd decides alone
    }
    return busy;
}

void settle() {
    const double limit = config::get_float("finish_combat_settle_secs", FINISH_SETTLE_SECS);
    if (!(limit > 0)) return;
    const double start = clock::monotonic();
    while (clock::monotonic() - start < limit) {
        if (!combat_busy()) break;
        settle_pause(FINISH_SETTLE_STEP);
    }
    log_line("public", fmt::format("waited {:.0f}s for combat to settle before mounting", clock::monotonic() - start));
}

void mount() {
    // Mounted or on foot, the ride goes on.
    quietly("public", "mount for the ride home", [] { (void)actions::set_fusion_beast(true); });
}

// True when the character stands on the city map at the end.
bool ride() {
    try {
        const std::string configured = config::get("restock_npc_map", "");
        const std::string city = text::strip(configured.empty() ? restock::last_restock_map() : configured);
        if (city.empty()) {
            log_line("public", "no city to ride to \u2014 nothing is set in restock_npc_map and no restock has run this "
                       "session, so nothing says where this script shops. Stopping here rather than walking to a "
                       "map picked at random.",
                       "Stopping here. I do not know which city to return to.");
            return false;
        }
        log_line("public", "riding home to '" + city + "' (" +
                   (configured.empty() ? "where this script shops" : "from the config") + ")");
        return atlas::walk_home(atlas::Target{city});
    } catch (const std::exception&) {
        log_line("public", "the ride home failed (" + describe_current().printable + ") \u2014 stopping where we stand");
        return false;
    }
}

// " at (x,y) on 'map'", or "" while no tile of this run is known.
std::string where_we_stand() {
    try {
        const TilePos at = shared_state::current_position();
        if (at.x == 0 && at.y == 0) return "";
        return fmt::format(" at ({},{}) on '{}'", at.x, at.y, shared_state::current_map());
    } catch (const std::exception&) {
        quiet_error_here("public", "read where the character stands");
        return "";
    }
}

void report_not_home() {
    const std::string where = where_we_stand();
    // The final line must not read as a finish that went to plan.
    quietly("public", "note the failed ride",
            [&where] { add_result_note_hook()("BUT THE RIDE HOME FAILED \u2014 stopped" + where); });
    log_line("public", "COULD NOT GET HOME \u2014 the session is over but the character is still out" + where +
                   ", with combat switched off. Move it somewhere safe when you can.",
               "Warning. The session is over, but I could not get back to the city. Your character is still out in "
               "the field with combat off. Please move it.");
}

}  // namespace

CORVEL_HOOK(add_result_note_hook, void(std::string_view), [](std::string_view) {})

void ride_home_and_stop() {
    combat_off();
    settle();
    mount();
    const bool home = ride();
    if (!home) report_not_home();
    quietly("public", "pause the experience card", [] { actions::xp_card_auto_pause(); });
    speak::speak(home ? "Session finished." : "Session finished, but not in the city.");
    throw ScriptExit{"", 0};
}

}  // namespace corvel::session
