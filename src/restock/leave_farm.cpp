// Leaving the farm for the city: combat off, the restock bracket open, the character mounted and off
// the farming map (one hop over a known edge tile, the script's own route, or, with neither given,
// the map atlas's road to the NPC map, door by door), then proof that it stands on the NPC map. It
// never claims the city on a guess, and never shops where it stands without knowing where that is.
#include <fmt/format.h>

#include "actions/coordination.h"
#include "shared_state/errands.h"
#include "actions/npc_approach.h"
#include "actions/fusion.h"
#include "patrol/farm_patrol.h"
#include "patrol/neighbours.h"
#include "atlas/atlas.h"
#include "actions/session_state.h"
#include "base/text.h"
#include "combat/flags.h"
#include "config/config.h"
#include "items/items.h"
#include "navigation/goposition.h"
#include "navigation/map_index.h"
#include "navigation/walk_off_map.h"
#include "restock/restock.h"
#include "restock/trip.h"
#include "restock/trip_log.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "speech/waiters.h"
#include "travel/travel.h"

namespace corvel::restock::detail {

namespace {

// Containment, any case: "farm" is on "Wolf Farm 2".
bool on_map(std::string_view name) {
    const std::string want = text::lower(text::strip(name));
    return !want.empty() && text::lower(shared_state::current_map()).find(want) != std::string::npos;
}

// On the NPC map by its name and, where the map index and the game both know it, by its id: a name
// that a crossing left behind never passes for the city.
bool on_npc_map(const std::string& npc_map) {
    if (!on_map(npc_map)) return false;
    const auto want = navigation::map_id_for(npc_map);
    const auto here = want ? travel::current_map_id() : std::nullopt;
    return !want || !here || *here == *want;
}

// Still on the farm map: by its name and, where the game reports map ids, by the farm's own id: a
// crossing into a neighbour of the same name (the first Reed Marsh before the second) has left it.
bool still_on_the_farm(const std::string& farm, std::optional<long long> farm_id) {
    if (!on_map(farm)) return false;
    const auto here = farm_id ? travel::current_map_id() : std::nullopt;
    return !here || *here == *farm_id;
}

void close_bracket() {
    guarded_step([] { patrol::neighbours::note_restock_trip(false); });
}

// A death (or a game relaunch) on the way out: the respawn menu takes the walking keys, so no second
// try at the gate and no "could not leave" for the user; the recovery brings the character back.
bool stood_down_on_the_way_out() {
    if (!shared_state::errand_ends()) return false;
    trip_log("the character died on the way off the farm (or the game is being restarted) \u2014 abandoning this "
             "trip; the recovery brings it back");
    close_bracket();
    return true;
}

// The NPC map of the trip: the caller's, else the setting's; "" when neither names one.
std::string npc_map_of(const RestockArgs& args) {
    std::string npc_map = text::strip(args.npc_map.value_or(""));
    if (npc_map.empty()) npc_map = text::strip(config::get("restock_npc_map", ""));
    return npc_map;
}

// Which setting named the NPC map, for the user to mend: the script's npc_map where it names another map
// than restock_npc_map, else that setting (which the example script hands on).
std::string npc_map_named_by(const RestockArgs& args) {
    const std::string given = text::lower(text::strip(args.npc_map.value_or("")));
    if (!given.empty() && given != text::lower(text::strip(config::get("restock_npc_map", "")))) return "the script's npc_map";
    return "restock_npc_map";
}

// The current map's name; one position query when it is still unknown. False while it stays unknown.
bool current_map_known() {
    if (!shared_state::current_map().empty()) return true;
    // The position handler learns the map name from the reply.
    guarded_step([] { (void)speech::query("e", R"((\d+);(\d+);([^;]+)$)", 2.5); });
    return !shared_state::current_map().empty();
}

void log_unknown_map() {
    trip_log("the current map is UNKNOWN (no position line yet) — retrying restock once it is known, NOT "
             "claiming we are out of the city");
}

}  // namespace

// No exit route, no farm map and no NPC map: nothing says where the city is or whether the character
// is in it, so no errand may start where it stands (on a farm that walks the storehouse's tile of a
// map it is not on). Refused once a call, said once a run.
bool no_way_to_the_city(const RestockArgs& args) {
    if (args.exit_route || !text::strip(args.city_exit_map.value_or("")).empty() || !npc_map_of(args).empty())
        return false;
    const std::string line =
        "no way to the city: no exit_route, no city_exit_map (a word of the farm map's name) and no NPC map "
        "(npc_map, or the setting restock_npc_map) — NOT running the errands where the character stands; "
        "refusing this restock";
    if (!no_way_told_once())
        trip_log(line, "Cannot restock: no way to the city is set. Set restock_npc_map to the city's map name.");
    else
        guarded_step([&] { logger::log_every("restock", line, "restock.noway", 300.0); });
    end_attempts();
    return true;
}

namespace {

std::string low_on_text(const std::vector<RestockPlanItem>& plan) {
    std::vector<std::string> parts;
    for (const auto& p : plan) parts.push_back(fmt::format("{} (need {})", p.name, p.want));
    return "Low on: " + text::join(parts, ", ") + ".";
}

}  // namespace

bool leave_for_city(const RestockArgs& args, const std::vector<RestockPlanItem>& plan) {
    if (no_way_to_the_city(args)) return false;  // before combat or the bracket are touched
    if (combat::single_target_running()) {
        set_restock_combat_paused(true);
        combat::disable_single_target_attack();
    }
    guarded_step([] {
        note_restock_hook()();
        patrol::neighbours::note_restock_trip(true);
    });
    guarded_step([] { actions::xp_card_auto_pause(); });
    if (!plan.empty()) trip_say(low_on_text(plan));  // a bag-clear errand alone has nothing to list

    const std::string exit_map = text::strip(args.city_exit_map.value_or(""));
    bool hopped_off = false;  // left by the exit tile, one hop: the city may lie further on
    const auto here_id = travel::current_map_id();
    const auto farm_id = patrol::farm_map_id() ? patrol::farm_map_id() : here_id;
    if (!args.exit_route && !exit_map.empty() && on_map(exit_map) && here_id && farm_id && *here_id != *farm_id) {
        // A map of the farm's name that is not the farm (a relaunch logged the character in on the way
        // out): the farm's exit tile is no way off it; the atlas knows the road from here.
        trip_log(fmt::format("on '{}' (map {}), which is not the farm (map {}) — not using the farm's exit tile "
                             "here; walking to the city by the map atlas",
                             shared_state::current_map(), *here_id, *farm_id));
        hopped_off = true;
    } else if (args.exit_route || (!exit_map.empty() && on_map(exit_map))) {
        trip_say("Walking out of the farming zone.");
        guarded_step([] { (void)actions::set_fusion_beast(true); });
        if (args.exit_route) {
            try {
                args.exit_route();
            } catch (const std::exception& e) {
                trip_log(std::string("exit_route failed: ") + e.what());
            }
            if (stood_down_on_the_way_out()) return false;
        } else {
            hopped_off = true;
            const bool arrived = actions::go_near(args.city_exit_x, args.city_exit_y, "exit tile", 2);
            if (stood_down_on_the_way_out()) return false;
            if (still_on_the_farm(exit_map, farm_id)) {
                if (arrived) {
                    navigation::walk_off_map(args.city_exit_dir, 20.0);
                    if (stood_down_on_the_way_out()) return false;
                    if (still_on_the_farm(exit_map, farm_id)) {
                        navigation::goposition(args.city_exit_x, args.city_exit_y);
                        navigation::walk_off_map(args.city_exit_dir, 20.0);
                    }
                } else {
                    // A step off the map from the wrong tile walks into the middle of the map.
                    trip_log("NOT pressing " + args.city_exit_dir + " from off the exit tile; bailing this trip");
                }
            }
        }
        if (!exit_map.empty() && still_on_the_farm(exit_map, farm_id)) {
            const std::string way =
                args.exit_route ? std::string()
                                : fmt::format(" The way out is city_exit_dir {} from {}, {}.", args.city_exit_dir,
                                              args.city_exit_x, args.city_exit_y);
            trip_log("could not leave '" + exit_map + "' — still on '" + shared_state::current_map() +
                         "'; abandoning this trip",
                     "Could not leave the farming zone; will retry restock." + way);
            guarded_step([] { (void)actions::set_fusion_beast(false); });
            close_bracket();
            return false;
        }
    }

    const std::string npc_map = npc_map_of(args);
    if (npc_map.empty()) return true;  // no arrival proof: the errands start where the character stands
    set_last_restock_map(npc_map);

    if (!current_map_known()) {
        log_unknown_map();
        return false;
    }
    if (!args.exit_route && (exit_map.empty() || hopped_off) && !on_npc_map(npc_map)) {
        // No way off the farm was given, or its one hop ended short of the city (a farm two maps out):
        // the atlas knows the road to the NPC map.
        if (hopped_off) {
            trip_log("off '" + exit_map + "', on '" + shared_state::current_map() + "' — walking the rest of the way to '" +
                     npc_map + "' by the map atlas, door by door");
        } else {
            trip_say("Walking out of the farming zone.");
            guarded_step([] { (void)actions::set_fusion_beast(true); });
            trip_log("no exit_route or city_exit_map given — walking to '" + npc_map + "' by the map atlas, door by door");
        }
        try {
            atlas::Target city{npc_map};
            city.road = "to the city";  // the trip walks away from the farm, not home
            if (!atlas::walk_home(city, atlas::DEFAULT_HOP_TIMEOUT, [] { shared_state::check_abort(); }))
                trip_log("the atlas walk to '" + npc_map + "' did not get there");
        } catch (const std::exception& e) {
            trip_log(std::string("the atlas walk failed: ") + e.what());
        }
        if (stood_down_on_the_way_out()) return false;
        if (!current_map_known()) {
            log_unknown_map();
            return false;
        }
    }
    if (!on_npc_map(npc_map)) {
        trip_log("did not reach '" + npc_map + "' — still on '" + shared_state::current_map() + "'" +
                     (args.exit_route ? "; the script's exit_route did not get us there" : ""),
                 "Did not reach the city; will retry restock. " + npc_map_named_by(args) + " says " + npc_map +
                     "; the character is on " + shared_state::current_map() + ".");
        guarded_step([] { (void)actions::set_fusion_beast(false); });
        close_bracket();
        return false;
    }
    return true;
}

}  // namespace corvel::restock::detail
