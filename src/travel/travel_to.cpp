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
#include "shared_state/abort_pump.h"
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

// A death since the journey began ends it at the next poll: the keys must not reach the respawn menu.
bool death_ended(long long token) {
    if (!shared_state::death_ends_walk(token)) return false;
    logger::log_every("travel", "a death ended this journey \u2014 not walking on", "travel.death", 5.0);
    return true;
}

// One crossing, up to retries + 1 attempts; then the verdict, one more read of the map id.
bool cross_hop(const TravelHop& hop, double timeout_per_hop, int retries, long long token) {
    const TilePos aim = portal_tile(hop.portal);
    const long long want = hop.portal.destination();
    for (int attempt = 0; attempt <= retries; ++attempt) {
        shared_state::check_abort();
        if (on_map(want)) break;  // a crossing that registered late needs no second walk
        if (death_ended(token)) return false;
        load_walls_of(hop.from);
        navigation::goposition(aim.x, aim.y, std::nullopt, timeout_per_hop);
        if (death_ended(token)) return false;
        // A walk that stepped through the gate has crossed already: pressing the edge's direction on the
        // new map would walk away from the route, or through another of its gates.
        if (auto direction = edge_direction(hop.portal, hop.from); direction && !on_map(want))
            navigation::walk_off_map(*direction, EDGE_PUSH_TIMEOUT);
        const double deadline = clock::monotonic() + CONFIRM_WINDOW;
        while (clock::monotonic() < deadline) {
            if (on_map(want) || death_ended(token)) break;
            sleep_pumping(CONFIRM_POLL);
        }
        if (on_map(want)) break;
        say(fmt::format("crossing into {} did not take (attempt {}/{})", want, attempt + 1, retries + 1));
    }
    return on_map(want);
}

}  // namespace

namespace {
bool travel_to_now(const MapRef& dest, double timeout_per_hop, int retries) {
    const shared_state::WalkToken keys;  // its keys stop at a death or a relaunch, whatever the checks below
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
    const auto here = current_map_id();
    if (!here) {
        say("cannot read which map we are on \u2014 not planning a route");
        return false;
    }
    if (*here == *dest_id) return true;
    const auto hops = route(*here, *dest_id);
    if (!hops) {
        say(fmt::format("there is no way to WALK from {} to {}. Maps behind a cable car or an NPC are not in the map "
                        "data, so this cannot be routed \u2014 it has to be done by hand, or with a script that talks "
                        "to the NPC.",
                        *here, *dest_id));
        return false;
    }
    std::string entered;
    for (const TravelHop& h : *hops) entered += (entered.empty() ? "" : " -> ") + std::to_string(h.portal.destination());
    say(fmt::format("{} -> {}: {} crossing(s) \u2014 {}", *here, *dest_id, hops->size(), entered));
    for (const TravelHop& hop : *hops) {
        shared_state::check_abort();
        const long long want = hop.portal.destination();
        if (!cross_hop(hop, timeout_per_hop, retries, token)) {
            if (death_ended(token)) return false;
            say(fmt::format("stuck on {}, could not reach {} \u2014 stopping here rather than carrying on from the "
                            "wrong map",
                            id_text(current_map_id()), want));
            return false;
        }
        load_walls_of(want);
        say(fmt::format("crossed into {}", want));
    }
    const bool ok = on_map(*dest_id);
    if (ok)
        say(fmt::format("arrived at {}", *dest_id));
    else
        say(fmt::format("ended on {}, wanted {}", id_text(current_map_id()), *dest_id));
    return ok;
}
}  // namespace

CORVEL_HOOK(travel_to_hook, bool(const MapRef&, double, int), travel_to_now)

bool travel_to(const MapRef& dest, double timeout_per_hop, int retries) {
    return travel_to_hook()(dest, timeout_per_hop, retries);
}

}  // namespace corvel::travel
