#include "patrol/farm_patrol_steps.h"

#include <algorithm>

#include <fmt/format.h>

#include "shared_state/errands.h"
#include "actions/fusion.h"
#include "combat/flags.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "agentlink/agentlink.h"
#include "logger/logger.h"
#include "navigation/map_index.h"
#include "navigation/wall_list.h"
#include "patrol/elite_ground.h"
#include "patrol/camp.h"
#include "patrol/farm_patrol_rules.h"
#include "shared_state/game_recovery.h"
#include "patrol/neighbours.h"
#include "patrol/state.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "speak/speak.h"
#include "wall_recorder/wall_recorder.h"
#include "shared_state/game_recovery.h"

namespace corvel::patrol {

namespace {

constexpr double RECOVERY_LOG_EVERY = 60.0;
constexpr double WAIT_SLICE = 0.1;

// The dismount and the restock bracket's close that both map guards do once the character is back.
void back_on_the_farm_map() {
    quietly("patrol", "dismount and close the restock bracket", [] {
        actions::set_fusion_beast(false);
        neighbours::note_restock_trip(false);
    });
}

struct WayBack {
    bool back = false;       // the script's answer
    bool overtaken = false;  // a death or a relaunch came while it ran
};

// The way back the script gave (none: not back), run as one errand of the patrol: a death or a relaunch
// while it runs ends its trip, its arming and its walk, and refuses its keys. The death recovery's own
// resume walks the character back from the respawn; a way back begun before the death walking on
// beside it would be a second restock and a second walk, and its keys would go into the respawn menu.
WayBack try_the_way_back(PatrolCall& call) {
    if (!call.args.on_off_map) return {};
    const long long deaths = shared_state::death_generation();
    const shared_state::ErrandToken errand;
    WayBack out;
    out.back = call.args.on_off_map();
    out.overtaken = shared_state::errand_ends();
    // The recovery brings the character back: the user hears it once it stands on the farm again.
    if (shared_state::death_generation() != deaths) call.back_after_death_due = true;
    return out;
}

// A way back a death or a relaunch overtook, a death since `token` or a recovery still running: where
// the character stands is the recovery's, and the next turn's head waits for it. No word, no stop.
bool death_owns_the_character(const PatrolCall& call, const WayBack& way, long long token) {
    return way.overtaken || shared_state::death_ends_walk(token) ||
           (call.resurrect_evt && !call.resurrect_evt->is_set());
}

// Once back on the farm map after a death: the user hears that farming goes on.
void say_back_after_death(PatrolCall& call) {
    if (!call.back_after_death_due) return;
    call.back_after_death_due = false;
    quietly("patrol", "say back on the farm", [&] {
        logger::log("patrol", "back on the farm map '" + shared_state::current_map() + "' after the death \u2014 farming on",
                    {.also_speak = true, .speak_text = "Back on the farm."});
    });
}

// The user hears at once, once a spell, where the character stands and why it is not back: not
// minutes later as the stop's "off the map".
void say_where_off_the_map(PatrolCall& call) {
    if (call.off_map_said) return;
    call.off_map_said = true;
    quietly("patrol", "say where the character stands off the farm map", [&] {
        const TilePos at = shared_state::current_position();
        const std::string map = shared_state::current_map();
        const char* why = call.args.on_off_map ? "the way back did not arrive" : "this farm has no way back";
        if (map.empty()) {  // no position line heard yet: the tile held is no reading, so none is named
            logger::log("patrol",
                        fmt::format("not on the farm map '{}' as far as the bot can tell: the game has not said where "
                                    "the character stands \u2014 {}; the patrol does not walk the farm's waypoints here",
                                    call.args.region, why),
                        {.also_speak = true,
                         .speak_text = fmt::format("Not back on the farm. I cannot tell where I am: {}.", why)});
            return;
        }
        logger::log("patrol",
                    fmt::format("not on the farm map '{}': the character stands on '{}' at ({},{}) \u2014 {}; the "
                                "patrol does not walk the farm's waypoints here",
                                call.args.region, map, at.x, at.y, why),
                    {.also_speak = true,
                     .speak_text = fmt::format("Not back on the farm. I am on {} at {}, {}: {}.", map, at.x, at.y, why)});
    });
}

// Seconds the farm has made no progress: the time the run stood down for the game (its agent away,
// its close) is no idleness of the farm.
double idle_for(const PatrolCall& call) {
    return clock::monotonic() - std::max(call.last_progress.load(), shared_state::stood_up_at());
}

// The off-map part both guards share once the character is neither back nor reported back.
void still_off_the_map(PatrolCall& call) {
    say_where_off_the_map(call);
    if (idle_for(call) > call.watchdog_min * 60.0)
        stop_bot(off_map_stop_text(call.watchdog_min_text));
    patrol_sleep(1.0);
}

}  // namespace

std::optional<long long> map_id_here() {
    std::optional<long long> id;
    quietly("patrol", "read the map id", [&] { id = agentlink::rpc_mapid(); });
    if (id && *id == 0) return std::nullopt;
    return id;
}

bool on_farm_map(const PatrolCall& call) {
    if (!on_farm_map_named(call.reg_l, shared_state::current_map())) return false;
    if (!call.farm_id) return true;
    const auto here = map_id_here();
    return !here || *here == *call.farm_id;
}

void note_farm_id(PatrolCall& call, std::optional<long long> id) {
    if (!id || call.farm_id == id) return;
    call.farm_id = id;
    internal::state().active_farm_id.store(*id);
    quietly("patrol", "name the farm map's id",
            [&] { logger::log("patrol", fmt::format("the farm map is map {}: a map of the same name is not the farm", *id)); });
}

const std::string& keyed_region(const PatrolCall& call) {
    return call.map_key.empty() ? call.args.region : call.map_key;
}

namespace {

// The map's extent the widened box must stay in: the map's size, else the loaded walls' box.
std::optional<TileRect> map_extent(const std::string& map) {
    std::optional<TileRect> out;
    quietly("patrol", "read the map's extent", [&] {
        const auto [w, h] = navigation::map_size_for(map);
        if (w > 0 && h > 0) {
            out = TileRect{0, static_cast<int>(w - 1), 0, static_cast<int>(h - 1)};
            return;
        }
        if (navigation::walls_map().empty()) return;
        if (const auto box = navigation::wall_bbox()) out = TileRect{box->x0, box->x1, box->y0, box->y1};
    });
    return out;
}

// Wall learning follows the map's name when the call (or a pin under the bare region word) set it.
void learn_under_the_map(const PatrolCall& call, const std::string& map) {
    quietly("patrol", "pin wall recording to the farm map", [&] {
        if (!wall_recorder::detail::enabled()) return;
        const auto pinned = wall_recorder::detail::region();
        const std::string key = wall_recorder::detail::canon(map);
        if (pinned && *pinned == key) return;
        const bool word_pin = pinned && *pinned == wall_recorder::detail::canon(call.args.region);
        if (call.owns_recording || word_pin || !pinned) wall_recorder::enable_wall_recording(map);
    });
}

}  // namespace

bool settle_farm_map(PatrolCall& call, bool after_set_up) {
    const std::string map = shared_state::current_map();
    if (map.empty() || !on_farm_map(call)) return false;
    if (!call.farm_id) note_farm_id(call, map_id_here());
    if (map == call.map_key) return false;
    call.map_key = map;
    if (map != call.args.region)
        quietly("patrol", "name the farm map",
                [&] { logger::log("patrol", "region '" + call.args.region + "' is the map '" + map + "'"); });
    learn_under_the_map(call, map);
    if (after_set_up) {
        seed_box(call);
        if (call.elite_lead) (void)prefer_elite_ground(map);
    }
    return true;
}

void seed_box(PatrolCall& call) {
    const std::string& key = keyed_region(call);
    std::optional<TileRect> seed;
    quietly("patrol", "seed the patrol box", [&] { seed = wall_recorder::walkable_bounds(key); });
    const TilePos here = shared_state::current_position();
    TileRect start = seed.value_or(TileRect{here.x, here.x, here.y, here.y});
    if (on_farm_map(call)) start = widen_narrow_box(start, here, call.sweep_step, map_extent(key));
    const SeededBox s = seed_patrol_box(start, here, call.args.bounds);
    call.bx0 = s.box.x0;
    call.bx1 = s.box.x1;
    call.by0 = s.box.y0;
    call.by1 = s.box.y1;
    call.farm_bounds = call.args.bounds;
    call.huntbox = s.huntbox;
}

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
            if (evt->wait(std::min(left, WAIT_SLICE))) {
                // A recovery that ended the run (a respawn that never took) releases its waiters too.
                shared_state::check_abort();
                call.back_after_death_due = true;
                return;
            }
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
        declines = shared_state::game_recovering() || shared_state::restart_enabled();
    });
    if (declines) return;  // a recovery or the relaunch ladder answers idleness better than a stop
    speak::speak(msg);
    shared_state::stop_run();
    throw ScriptExit{msg, 1};
}

bool map_guard_at_turn(PatrolCall& call) {
    if (on_farm_map(call)) {
        (void)settle_farm_map(call);
        say_back_after_death(call);
        return true;
    }
    const long long token = shared_state::death_generation();
    const WayBack way = try_the_way_back(call);
    if (on_farm_map(call)) {
        (void)settle_farm_map(call);
        back_on_the_farm_map();
        call.off_map_said = false;
        call.last_progress = clock::monotonic();
        say_back_after_death(call);
    } else if (way.back && !way.overtaken) {
        call.last_progress = clock::monotonic();
    } else if (!death_owns_the_character(call, way, token)) {
        still_off_the_map(call);
    }
    return false;
}

void map_guard_after_leg(PatrolCall& call) {
    const long long token = shared_state::death_generation();
    const WayBack way = try_the_way_back(call);
    if (on_farm_map(call)) {
        (void)settle_farm_map(call);
        back_on_the_farm_map();
        call.off_map_said = false;
        quietly("patrol", "resume the experience card", [] { neighbours::xp_card_auto_resume(); });
        call.last_progress = clock::monotonic();
        say_back_after_death(call);
    } else if (way.back && !way.overtaken) {
        call.last_progress = clock::monotonic();
    } else if (!death_owns_the_character(call, way, token)) {
        still_off_the_map(call);
    }
}

bool progress_check_after_leg(PatrolCall& call, bool arrived) {
    const bool progressed = made_progress(call);
    if (arrived || progressed) call.last_progress = clock::monotonic();
    if (!arrived && idle_for(call) > call.watchdog_min * 60.0)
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
