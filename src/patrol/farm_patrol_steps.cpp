#include "patrol/farm_patrol_steps.h"

#include <algorithm>

#include "combat/flags.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "logger/logger.h"
#include "patrol/camp.h"
#include "patrol/farm_patrol_rules.h"
#include "patrol/neighbours.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "speak/speak.h"

namespace corvel::patrol {

namespace {

constexpr double RECOVERY_LOG_EVERY = 60.0;
constexpr double WAIT_SLICE = 0.1;

// The dismount and the restock bracket's close that both map guards do once the character is back.
void back_on_the_farm_map() {
    quietly("patrol", "dismount and close the restock bracket", [] {
        neighbours::set_fusion_beast(false);
        neighbours::note_restock_trip(false);
    });
}

// The way back the script gave (false without one); its failure ends the call.
bool try_the_way_back(PatrolCall& call) { return call.args.on_off_map ? call.args.on_off_map() : false; }

// The off-map part both guards share once the character is neither back nor reported back.
void still_off_the_map(PatrolCall& call) {
    if (clock::monotonic() - call.last_progress.load() > call.watchdog_min * 60.0)
        stop_bot(off_map_stop_text(call.watchdog_min_text));
    patrol_sleep(1.0);
}

}  // namespace

bool on_farm_map(const PatrolCall& call) { return on_farm_map_named(call.reg_l, shared_state::current_map()); }

bool stop_requested(PatrolCall& call) {
    camp_tick(call);
    quietly("patrol", "check the public-farm budget", [] { neighbours::maybe_finish_public_farm(); });
    if (!call.args.stop_when) return false;
    try {
        return call.args.stop_when();
    } catch (const std::exception&) {  // the script's exit passes; an ordinary failure counts as false
        quiet_error_here("patrol", "ask the script's stop_when");
        return false;
    }
}

void wait_recovery(PatrolCall& call) {
    const auto& evt = call.resurrect_evt;
    if (!evt || evt->is_set()) return;
    long long waited = 0;
    for (;;) {
        const double until = clock::monotonic() + RECOVERY_LOG_EVERY;
        for (double left = RECOVERY_LOG_EVERY; left > 0; left = until - clock::monotonic()) {
            shared_state::check_abort();
            if (evt->wait(std::min(left, WAIT_SLICE))) return;
        }
        ++waited;
        logger::log("patrol", "still waiting for death recovery (" + std::to_string(waited) + " min)...");
    }
}

void xp_card_should_be_running() {
    quietly("patrol", "ask the experience card to run", [] { neighbours::xp_card_auto_resume(); });
}

void grow(PatrolCall& call) {
    if (call.camp.box) return;  // a held camp pins the box
    if (!on_farm_map(call)) return;
    const TilePos here = shared_state::current_position();
    if (call.farm_bounds && !call.farm_bounds->contains(here.x, here.y)) return;
    call.bx0 = std::min(call.bx0, here.x);
    call.bx1 = std::max(call.bx1, here.x);
    call.by0 = std::min(call.by0, here.y);
    call.by1 = std::max(call.by1, here.y);
}

bool made_progress(PatrolCall& call) {
    return progress_seen(call.progress, combat::last_kill_time(), shared_state::current_position(), call.wd_move_min);
}

void stop_bot(const std::string& msg) {
    bool declines = false;
    quietly("patrol", "ask whether the game is recovering", [&] {
        declines = neighbours::process_is_recovering() || neighbours::restart_enabled();
    });
    if (declines) return;  // a recovery or the relaunch ladder answers idleness better than a stop
    speak::speak(msg);
    neighbours::stop_run();
    throw ScriptExit{msg, 1};
}

bool map_guard_at_turn(PatrolCall& call) {
    if (on_farm_map(call)) return true;
    const bool back = try_the_way_back(call);
    if (on_farm_map(call)) {
        back_on_the_farm_map();
        call.last_progress = clock::monotonic();
    } else if (back) {
        call.last_progress = clock::monotonic();
    } else {
        still_off_the_map(call);
    }
    return false;
}

void map_guard_after_leg(PatrolCall& call) {
    const bool back = try_the_way_back(call);
    if (on_farm_map(call)) {
        back_on_the_farm_map();
        quietly("patrol", "resume the experience card", [] { neighbours::xp_card_auto_resume(); });
        call.last_progress = clock::monotonic();
    } else if (back) {
        call.last_progress = clock::monotonic();
    } else {
        still_off_the_map(call);
    }
}

bool progress_check_after_leg(PatrolCall& call, bool arrived) {
    const bool progressed = made_progress(call);
    if (arrived || progressed) call.last_progress = clock::monotonic();
    if (!arrived && clock::monotonic() - call.last_progress.load() > call.watchdog_min * 60.0)
        stop_bot(idle_stop_text(call.watchdog_min_text));
    return progressed;
}

void patrol_sleep(double seconds) {
    for (double left = seconds; left > 1e-9;) {
        shared_state::check_abort();
        const double slice = std::min(left, WAIT_SLICE);
        clock::sleep(slice);
        left -= slice;
    }
}

}  // namespace corvel::patrol
