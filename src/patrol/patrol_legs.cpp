#include "patrol/patrol_legs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "combat/flags.h"
#include "actions/fusion.h"
#include "actions/session_state.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "patrol/farm_patrol_rules.h"
#include "patrol/farm_patrol_steps.h"
#include "patrol/heat_map.h"
#include "patrol/neighbours.h"
#include "patrol/patrol_legs_rules.h"
#include "patrol/picker.h"
#include "patrol/relocate_request.h"
#include "patrol/relocate_route.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "wall_recorder/wall_recorder.h"
#include "shared_state/errands.h"
#include "navigation/goposition.h"
#include "shared_state/game_recovery.h"

namespace corvel::patrol {

namespace {

constexpr double RESTOCK_EVERY = 5.0;
constexpr double SHORT_LEG = 0.25;

struct Pass {
    bool hunt_mode = false;
    std::optional<TileRect> hb;  // the hunt bounds handed to the picker and the walk hook
    std::vector<TilePos> wps;
    long long drought_sec = 0;
    std::size_t wp_i = 0;
    double last_jump_t = 0.0;
};

// The learned exits of a region, in a fixed order, for the route's exit rule.
std::vector<TilePos> learned_exits(const std::string& region) {
    std::vector<TilePos> out;
    if (auto exits = wall_recorder::exits_for(region)) out.assign(exits->begin(), exits->end());
    std::sort(out.begin(), out.end(), [](TilePos a, TilePos b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    return out;
}

// The walk-abort hook of one leg: always removed after the walk, also when the walk throws.
class ArmedLeg {
public:
    ArmedLeg() = default;
    ArmedLeg(const ArmedLeg&) = delete;
    ArmedLeg& operator=(const ArmedLeg&) = delete;
    // The normal way: a failure of the removal passes on.
    void disarm() {
        live_ = false;
        spin_disarm();
    }
    ~ArmedLeg() {
        if (!live_) return;
        try {
            spin_disarm();
        } catch (const std::exception&) {
            quiet_error_here("patrol", "disarm the walk hook");
        } catch (...) {  // unwinding already: the error on its way out is the one that matters
        }
    }

private:
    bool live_ = true;
};

// Planning: a chest first, then a hunt target, unless a relocation request overrides it; the sweep
// route otherwise. False when the pass ended at planning (a chest was opened).
bool plan_pass(PatrolCall& call, const TileRect& route, Pass& pass) {
    const std::string& region = keyed_region(call);
    if (call.camp.box)
        pass.hb = call.camp.box;
    else if (call.args.bounds)
        pass.hb = call.huntbox;
    if (hunt_enabled() && on_farm_map(call)) {
        const auto hunt_wp = hunt_nearest_tile(region, pass.hb);
        if (last_chest_tile()) {
            go_open_chest(region);
            return false;
        }
        if (hunt_wp) {
            pass.wps = {*hunt_wp};
            pass.hunt_mode = true;
        }
    }
    if (const std::string why = take_relocate_request(); !why.empty()) {
        logger::log("patrol", "relocating: " + why);
        pass.hunt_mode = false;
    }
    if (!pass.hunt_mode) {
        pass.wps = relocate_route(region, shared_state::current_position(), route.x0, route.x1, route.y0, route.y1,
                                  static_cast<int>(call.sweep_step), learned_exits, call.args.patrol_points);
        if (pass.wps.empty())
            pass.wps = {TilePos{static_cast<int>(floor_half(static_cast<long long>(call.bx0) + call.bx1)),
                                static_cast<int>(floor_half(static_cast<long long>(call.by0) + call.by1))}};
        pass.drought_sec = config::get_int("patrol_mob_drought_empty_sec", 50);
    }
    return true;
}

double leg_timeout_for(const PatrolCall& call, const Pass& pass, TilePos wp) {
    if (pass.hunt_mode) return static_cast<double>(config::get_int("hunt_leg_timeout", 20));
    return sweep_leg_timeout(chebyshev(wp, shared_state::current_position()), call.args.leg_timeout);
}

void arm_walk_hook(const PatrolCall& call, const Pass& pass) {
    if (pass.hunt_mode)
        spin_arm("hunt", hunt_last_pick(), pass.hb, keyed_region(call));
    else if (hunt_enabled())
        spin_arm("relocate", std::nullopt, pass.hb, keyed_region(call));
}

void after_leg_on_the_farm_map() {
    quietly("patrol", "close the restock bracket", [] { neighbours::note_restock_trip(false); });
    quietly("patrol", "dismount after a leg", [] {
        if (actions::fb_mounted() && !text::strip(config::get("fusion_beast_name", "")).empty())
            actions::set_fusion_beast(false);
    });
}

// One leg; false when the pass ends after it.
enum class LegEnd { next, pass_over, stop_when };

LegEnd walk_leg(PatrolCall& call, Pass& pass) {
    const std::string& region = keyed_region(call);
    const TilePos wp = pass.wps[pass.wp_i++];
    shared_state::check_abort();
    if (stop_requested(call)) {
        logger::log("patrol", "stop_when condition met mid-sweep \u2014 returning control to the script");
        return LegEnd::stop_when;
    }
    wait_recovery(call);
    // A death (or a jump) while the recovery was waited out: the farm's waypoints mean nothing here.
    if (!on_farm_map(call)) {
        map_guard_after_leg(call);
        return LegEnd::pass_over;
    }

    const double leg_t = leg_timeout_for(call, pass, wp);
    const double kt_before = combat::last_kill_time();
    const std::optional<std::string> hunt_id = pass.hunt_mode ? hunt_last_id() : std::nullopt;
    const double leg_start = clock::monotonic();
    bool arrived = false;
    {
        ArmedLeg armed;
        const shared_state::WalkToken keys;  // no key of this leg after a death or a relaunch
        arm_walk_hook(call, pass);
        arrived = navigation::goposition(wp.x, wp.y, std::nullopt, leg_t);
        armed.disarm();
    }
    const std::optional<std::string> spin_why = spin_reason();
    grow(call);

    if (pass.hunt_mode) {
        const bool killed = combat::last_kill_time() != kt_before;
        if (hunt_leg_booked(killed, spin_why)) hunt_note_result(hunt_id.value_or(""), killed, arrived);
    }

    const auto skip = drought_skip({&pass.wps, pass.wp_i, pass.drought_sec,
                                    call.args.patrol_points && !call.args.patrol_points->empty(),
                                    combat::last_kill_time(), std::max(pass.last_jump_t, shared_state::stood_up_at()),
                                    clock::monotonic()});
    // No drought while a recovery owns the game, no client runs or its agent is out: nothing could be
    // killed, so no kill was missed.
    const bool nothing_could_farm =
        shared_state::game_recovering() || shared_state::game_closed() || shared_state::agent_out();
    if (skip && !nothing_could_farm) {
        pass.wp_i = skip->wp_i;
        pass.last_jump_t = clock::monotonic();
        logger::log("patrol", skip->line, {.also_speak = true, .speak_text = DROUGHT_SPOKEN});
    }

    if (!on_farm_map(call)) {
        map_guard_after_leg(call);
        return LegEnd::pass_over;
    }
    after_leg_on_the_farm_map();
    const bool progressed = progress_check_after_leg(call, arrived);
    restock_hook(call);
    wall_recorder::maybe_compile();
    hot_flush();
    if (!arrived && !progressed && clock::monotonic() - leg_start < SHORT_LEG) patrol_sleep(SHORT_LEG);

    if (!pass.hunt_mode && hunt_enabled() && on_farm_map(call) && hunt_nearest_tile(region, pass.hb))
        return LegEnd::pass_over;
    return LegEnd::next;
}

}  // namespace

void restock_hook(PatrolCall& call) {
    if (!call.args.on_restock) return;
    const double now = clock::monotonic();
    if (now - call.last_restock_check < RESTOCK_EVERY) return;
    call.last_restock_check = now;
    try {
        call.args.on_restock();
    } catch (const ScriptExit&) {
        throw;
    } catch (...) {
        const std::string tb = text::rstrip(describe_current().full);
        logger::log("restock", "the restock trip CRASHED \u2014 carrying on farming without it:\n" + tb,
                    {.also_speak = true, .speak_text = "The restock crashed. I will keep farming."});
    }
}

PassEnd run_pass(PatrolCall& call, const TileRect& route) {
    Pass pass;
    if (!plan_pass(call, route, pass)) return PassEnd::done;
    while (pass.wp_i < pass.wps.size()) {
        switch (walk_leg(call, pass)) {
            case LegEnd::next:
                break;
            case LegEnd::pass_over:
                return PassEnd::done;
            case LegEnd::stop_when:
                return PassEnd::stop_when;
        }
    }
    return PassEnd::done;
}

}  // namespace corvel::patrol
