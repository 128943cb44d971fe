// travel_to: the route walked gate by gate, every crossing confirmed by the map id the game reports.
#include <fmt/format.h>

#include "shared_state/errands.h"
#include "base/clock.h"
#include "base/interrupt.h"
#include "logger/logger.h"
#include "navigation/goposition.h"
#include "navigation/map_index.h"
#include "navigation/walk_off_map.h"
#include "navigation/wall_files.h"
#include "patrol/farm_patrol.h"
#include "shared_state/abort_pump.h"
#include "shared_state/relaunch_wait.h"
#include "travel/travel.h"

namespace corvel::travel {

namespace {

void say(const std::string& line) { logger::log("travel", line); }

std::string id_text(const std::optional<long long>& id) { return id ? std::to_string(*id) : "None"; }

void load_walls_of(long long map_id) { navigation::load_mapwall(std::to_string(map_id)); }

// A plain pause that still lets Ctrl-C through on the script's thread.
void pause(double seconds) {
    if (interrupt::watched())
        interrupt::sleep(seconds);
    else
        clock::sleep(seconds);
}

// The run's sleep: the abort pump at every step of 0.1 s, so a pause or a disconnect is sat out here.
void sleep_pumping(double seconds) {
    const double deadline = clock::monotonic() + seconds;
    while (clock::monotonic() < deadline) {
        shared_state::check_abort();
        pause(0.1);
    }
}

bool on_map(long long want) { return current_map_id() == want; }

// A death since the journey began, or the end of the errand it walks for (a death or a relaunch since
// that began), ends it at the next poll: its keys are refused from then on, and they must not reach the
// respawn menu or the login walk.
bool death_ended(long long token) {
    if (shared_state::death_ends_walk(token)) {
        logger::log_every("travel", "a death ended this journey \u2014 not walking on", "travel.death", 5.0);
        return true;
    }
    if (!shared_state::errand_ends_here()) return false;
    logger::log_every("travel",
                      fmt::format("the errand this journey walks for has ended ({}) \u2014 not walking on",
                                  shared_state::errand_end_cause()),
                      "travel.errand", 5.0);
    return true;
}

// Another thread's relaunch, its login or the grace after it owns the game, or one came since this walk
// took its keys: every key the walk presses now is refused, so no walk of it counts as a crossing try.
bool relaunch_overtook() {
    return shared_state::another_thread_restarts_the_game() || shared_state::keys_overtaken_here();
}

enum class Crossing { crossed, failed, relaunched };

// One crossing, up to retries + 1 attempts; then the verdict, one more read of the map id.
Crossing cross_hop(const TravelHop& hop, double timeout_per_hop, int retries, long long token) {
    const TilePos aim = portal_tile(hop.portal);
    const long long want = hop.portal.destination();
    for (int attempt = 0; attempt <= retries; ++attempt) {
        shared_state::check_abort();
        if (on_map(want)) break;  // a crossing that registered late needs no second walk
        if (death_ended(token)) return Crossing::failed;
        if (relaunch_overtook()) return Crossing::relaunched;
        load_walls_of(hop.from);
        navigation::goposition(aim.x, aim.y, std::nullopt, timeout_per_hop);
        if (death_ended(token)) return Crossing::failed;
        if (relaunch_overtook()) return on_map(want) ? Crossing::crossed : Crossing::relaunched;
        // A walk that stepped through the gate has crossed already: pressing the edge's direction on the
        // new map would walk away from the route, or through another of its gates.
        if (auto direction = edge_direction(hop.portal, hop.from); direction && !on_map(want))
            navigation::walk_off_map(*direction, EDGE_PUSH_TIMEOUT);
        const double deadline = clock::monotonic() + CONFIRM_WINDOW;
        while (clock::monotonic() < deadline) {
            if (on_map(want) || death_ended(token) || relaunch_overtook()) break;
            sleep_pumping(CONFIRM_POLL);
        }
        if (on_map(want)) break;
        if (relaunch_overtook() && !death_ended(token)) return Crossing::relaunched;
        say(fmt::format("crossing into {} did not take (attempt {}/{})", want, attempt + 1, retries + 1));
    }
    return on_map(want) ? Crossing::crossed : Crossing::failed;
}

// Another thread's relaunch, its login and the grace after it are sat out before the journey plans (at
// most shared_state::RELAUNCH_WAIT_MAX): true at once when none runs, and once the game is back with no
// death since the journey began.
bool game_is_back(long long token) {
    using shared_state::GameWaitEnd;
    if (!shared_state::another_thread_restarts_the_game()) return true;
    say("the game is being restarted \u2014 this journey waits until it is back and logged in, then plans again "
        "from where the character stands");
    const shared_state::GameWait wait = shared_state::wait_for_the_game(patrol::stop_condition_fired);
    switch (wait.end) {
        case GameWaitEnd::back:
            if (death_ended(token)) return false;
            say(fmt::format("the game is back after {:.0f}s \u2014 planning the journey again", wait.waited));
            return true;
        case GameWaitEnd::death:
            death_ended(token);  // its line
            return false;
        case GameWaitEnd::stopped:
            say("the farm's stop condition was met while the game was being restarted \u2014 not walking on");
            return false;
        case GameWaitEnd::timed_out:
            say(fmt::format("the game is still being restarted after {:.0f}s \u2014 not walking on",
                            shared_state::RELAUNCH_WAIT_MAX));
            return false;
    }
    return false;
}

// The route from where the character stands, walked: whether it ended on dest, or nullopt when a
// relaunch overtook the walk and the journey plans again once the game is back.
std::optional<bool> walk_route(long long dest_id, double timeout_per_hop, int retries, long long token) {
    const auto here = current_map_id();
    if (!here) {
        say("cannot read which map we are on \u2014 not planning a route");
        return false;
    }
    if (*here == dest_id) return true;
    const auto hops = route(*here, dest_id);
    if (!hops) {
        say(fmt::format("there is no way to WALK from {} to {}. Maps behind a cable car or an NPC are not in the map "
                        "data, so this cannot be routed \u2014 it has to be done by hand, or with a script that talks "
                        "to the NPC.",
                        *here, dest_id));
        return false;
    }
    std::string entered;
    for (const TravelHop& h : *hops) entered += (entered.empty() ? "" : " -> ") + std::to_string(h.portal.destination());
    say(fmt::format("{} -> {}: {} crossing(s) \u2014 {}", *here, dest_id, hops->size(), entered));
    for (const TravelHop& hop : *hops) {
        shared_state::check_abort();
        const long long want = hop.portal.destination();
        const Crossing crossing = cross_hop(hop, timeout_per_hop, retries, token);
        if (crossing == Crossing::relaunched) return std::nullopt;
        if (crossing == Crossing::failed) {
            if (death_ended(token)) return false;
            say(fmt::format("stuck on {}, could not reach {} \u2014 stopping here rather than carrying on from the "
                            "wrong map",
                            id_text(current_map_id()), want));
            return false;
        }
        load_walls_of(want);
        say(fmt::format("crossed into {}", want));
    }
    const bool ok = on_map(dest_id);
    if (ok)
        say(fmt::format("arrived at {}", dest_id));
    else
        say(fmt::format("ended on {}, wanted {}", id_text(current_map_id()), dest_id));
    return ok;
}

}  // namespace

namespace {
bool travel_to_now(const MapRef& dest, double timeout_per_hop, int retries) {
    const long long token = shared_state::death_generation();
    std::optional<long long> dest_id;
    if (const long long* i = dest.id())
        dest_id = *i;
    else
        dest_id = map_id_by_words(std::get<std::string>(dest.value));
    if (!dest_id) {
        say("no map called " + dest.repr() + " \u2014 cannot travel there");
        return false;
    }
    for (;;) {
        if (!game_is_back(token)) return false;
        const shared_state::WalkToken keys;  // its keys stop at a death or a relaunch, whatever the checks below
        // An errand around this journey holds keys from before a death or a relaunch: every key would be
        // refused, and the errand's owner plans anew.
        if (shared_state::keys_overtaken_here()) {
            say("the errand around this journey began before a death or a relaunch \u2014 not walking on");
            return false;
        }
        if (const auto walked = walk_route(*dest_id, timeout_per_hop, retries, token)) return *walked;
    }
}
}  // namespace

CORVEL_HOOK(travel_to_hook, bool(const MapRef&, double, int), travel_to_now)

bool travel_to(const MapRef& dest, double timeout_per_hop, int retries) {
    return travel_to_hook()(dest, timeout_per_hop, retries);
}

}  // namespace corvel::travel
