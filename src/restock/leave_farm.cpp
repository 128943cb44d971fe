// Leaving the farm for the city: combat off, the restock bracket open, the character mounted and off
// the farming map (one hop over a known edge tile, or the script's own route), then proof that it
// stands on the NPC map. It never claims the city on a guess.
#include <fmt/format.h>

#include "actions/npc_approach.h"
#include "actions/fusion.h"
#include "actions/session_state.h"
#include "base/text.h"
#include "combat/flags.h"
#include "config/config.h"
#include "items/items.h"
#include "navigation/goposition.h"
#include "navigation/walk_off_map.h"
#include "restock/restock.h"
#include "restock/trip.h"
#include "restock/trip_log.h"
#include "shared_state/position.h"
#include "speech/waiters.h"

namespace corvel::restock::detail {

namespace {

// Containment, any case: "farm" is on "Wolf Farm 2".
bool on_map(std::string_view name) {
    const std::string want = text::lower(text::strip(name));
    return !want.empty() && text::lower(shared_state::current_map()).find(want) != std::string::npos;
}

void close_bracket() {
    guarded_step([] { note_restock_trip_hook()(false); });
}

std::string low_on_text(const std::vector<RestockPlanItem>& plan) {
    std::vector<std::string> parts;
    for (const auto& p : plan) parts.push_back(fmt::format("{} (need {})", p.name, p.want));
    return "Low on: " + text::join(parts, ", ") + ".";
}

}  // namespace

bool leave_for_city(const RestockArgs& args, const std::vector<RestockPlanItem>& plan) {
    if (combat::single_target_running()) {
        set_restock_combat_paused(true);
        combat::disable_single_target_attack();
    }
    guarded_step([] {
        note_restock_hook()();
        note_restock_trip_hook()(true);
    });
    guarded_step([] { items::xp_card_auto_pause(); });
    if (!plan.empty()) trip_say(low_on_text(plan));  // a bag-clear errand alone has nothing to list

    const std::string exit_map = text::strip(args.city_exit_map.value_or(""));
    if (args.exit_route || (!exit_map.empty() && on_map(exit_map))) {
        trip_say("Walking out of the farming zone.");
        guarded_step([] { (void)actions::set_fusion_beast(true); });
        if (args.exit_route) {
            try {
                args.exit_route();
            } catch (const std::exception& e) {
                trip_log(std::string("exit_route failed: ") + e.what());
            }
        } else {
            const bool arrived = actions::go_near(args.city_exit_x, args.city_exit_y, "exit tile", 2);
            if (on_map(exit_map)) {
                if (arrived) {
                    navigation::walk_off_map(args.city_exit_dir, 20.0);
                    if (on_map(exit_map)) {
                        navigation::goposition(args.city_exit_x, args.city_exit_y);
                        navigation::walk_off_map(args.city_exit_dir, 20.0);
                    }
                } else {
                    // A step off the map from the wrong tile walks into the middle of the map.
                    trip_log("NOT pressing " + args.city_exit_dir + " from off the exit tile; bailing this trip");
                }
            }
        }
        if (!exit_map.empty() && on_map(exit_map)) {
            trip_log("could not leave '" + exit_map + "' — still on '" + shared_state::current_map() +
                         "'; abandoning this trip",
                     "Could not leave the farming zone; will retry restock.");
            guarded_step([] { (void)actions::set_fusion_beast(false); });
            close_bracket();
            return false;
        }
    }

    std::string npc_map = text::strip(args.npc_map.value_or(""));
    if (npc_map.empty()) npc_map = text::strip(config::get("restock_npc_map", ""));
    if (npc_map.empty()) return true;  // no arrival proof: the errands start where the character stands
    set_last_restock_map(npc_map);

    if (shared_state::current_map().empty()) {
        // The position handler learns the map name from the reply.
        guarded_step([] { (void)speech::query("e", R"((\d+);(\d+);([^;]+)$)", 2.5); });
        if (shared_state::current_map().empty()) {
            trip_log("the current map is UNKNOWN (no position line yet) — retrying restock once it is known, NOT "
                     "claiming we are out of the city");
            return false;
        }
    }
    if (!on_map(npc_map)) {
        trip_log("did not reach '" + npc_map + "' — still on '" + shared_state::current_map() + "'" +
                     (args.exit_route ? "; the script's exit_route did not get us there" : ""),
                 "Did not reach the city; will retry restock.");
        guarded_step([] { (void)actions::set_fusion_beast(false); });
        close_bracket();
        return false;
    }
    return true;
}

}  // namespace corvel::restock::detail
