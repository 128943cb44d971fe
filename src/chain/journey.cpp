// Journeys along the chain: up to the target or down to the hub, each leg with its combat and mount
// policy and a checked crossing, given up as soon as a death makes the plan stale.
#include <algorithm>
#include <optional>
#include <mutex>
#include <string>

#include "actions/coordination.h"
#include "base/errors.h"
#include "base/text.h"
#include "chain/farmer.h"
#include "logger/logger.h"
#include "travel/travel.h"
#include "shared_state/errands.h"

namespace corvel::chain {

namespace {

void journey_log(const std::string& message) { logger::log("chain", message); }

}  // namespace

LegPolicy leg_policy(bool upward, bool arrives_at_target, bool src_returns_armed) {
    if (upward) return arrives_at_target ? LegPolicy::disarm_only : LegPolicy::disarm_and_mount;
    return src_returns_armed ? LegPolicy::dismount_and_arm : LegPolicy::disarm_and_mount;
}

bool ChainFarmer::walk_route(bool upward) {
    const shared_state::WalkToken keys;  // its keys stop at a death or a relaunch, whatever the checks below
    const long long token = shared_state::death_generation();
    const MapName hub_now = hub();
    std::vector<MapName> seq = route_for(hub_now);
    if (!upward) std::reverse(seq.begin(), seq.end());
    const std::optional<MapName> here = where();
    auto at = here ? std::find(seq.begin(), seq.end(), *here) : seq.end();

    if (at == seq.end()) {
        journey_log("off the chain \u2014 portal-graph walk to " + text::repr(hub_now));
        bool walked = false;
        try {
            const auto hub_id = c->id_of(hub_now);
            if (!hub_id) throw KeyError(hub_now);
            walked = travel::travel_to(travel::MapRef{*hub_id});
        } catch (const std::exception&) {
            walked = false;  // travel logs its own lines; a failed walk is a failed journey
        }
        if (!walked) return false;
        load_walls(hub_now);
        if (!upward) {
            disarm();
            dismount();
            return true;
        }
        at = seq.begin();  // upward from the hub
    }

    for (auto i = at; i + 1 < seq.end(); ++i) {
        const MapName& src = *i;
        const MapName& dst = *(i + 1);
        if (shared_state::is_death_recovering()) {
            journey_log("death recovery owns the character \u2014 abandoning this journey (it will re-plan)");
            return false;
        }
        if (shared_state::death_generation() != token) {
            journey_log(
                "a death interrupted this journey \u2014 abandoning the stale plan (recovery re-plans from the "
                "respawn point)");
            return false;
        }
        switch (leg_policy(upward, upward && dst == t, return_combat.count(src) > 0)) {
            case LegPolicy::disarm_and_mount:
                disarm();
                (void)mount();  // refused: the leg is walked on foot
                break;
            case LegPolicy::disarm_only:
                disarm();
                break;
            case LegPolicy::dismount_and_arm:
                dismount();
                arm();
                break;
        }
        if (!cross(src, dst)) return false;
    }

    const MapName end = upward ? t : hub_now;
    if (upward && on(t)) {
        arm();  // armed before the mount goes: a monster at the arrival tile meets a fighter
        dismount();
        return true;
    }
    if (!upward && on(hub_now)) {
        disarm();
        dismount();
        return true;
    }
    return on(end);
}

bool ChainFarmer::enter_target() {
    if (shared_state::is_death_recovering()) return false;  // the recovery brings the character back itself
    if (on(t)) return true;
    if (!journey_lock_.acquire(false)) return false;
    const std::lock_guard<Lock> hold(journey_lock_, std::adopt_lock);  // released on every way out
    return walk_route(true);
}

}  // namespace corvel::chain
