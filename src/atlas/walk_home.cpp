// The walk home: read where the character stands, plan once, cross door after door; the first door
// that fails hands the character back to the caller's own recovery.
#include <fmt/format.h>

#include "atlas/atlas.h"
#include "shared_state/errands.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "base/tiles.h"
#include "logger/logger.h"
#include "navigation/gates.h"
#include "navigation/goposition.h"
#include "navigation/walk_off_map.h"

namespace corvel::atlas {

namespace {

void say(const std::string& line, const logger::Speak& speak = {}) { logger::log("atlas", line, speak); }

// A plain pause (the walk's confirmation takes no note of an abort) that still lets Ctrl-C through on
// the script's thread.
void pause(double seconds) {
    if (interrupt::watched())
        interrupt::sleep(seconds);
    else
        clock::sleep(seconds);
}

int floor_half(int a, int b) {
    const long long s = static_cast<long long>(a) + b;
    return static_cast<int>(s >= 0 ? s / 2 : -((-s + 1) / 2));
}

std::string target_repr(const Target& t) {
    if (const long long* id = std::get_if<long long>(&t.value)) return std::to_string(*id);
    return text::repr(std::get<std::string>(t.value));
}

}  // namespace

bool cross(const DoorBand& band, long long expect_id, double hop_timeout, std::optional<long long> on) {
    const shared_state::WalkToken keys;  // its keys stop at a death or a relaunch, whatever the checks below
    const long long token = shared_state::death_generation();  // a death on the way ends the crossing
    const int cx = floor_half(band.x1, band.x2), cy = floor_half(band.y1, band.y2);
    if (!on) on = current_map_id();
    // The far edges by the map's own size: the 120 x 90 city's south door at y 88-89 is an edge door.
    const auto [width, height] = on ? navigation::map_extent(*on)
                                    : std::pair{navigation::DEFAULT_MAP_EXTENT, navigation::DEFAULT_MAP_EXTENT};
    std::optional<std::string> direction;
    TilePos approach{cx, cy};
    if (band.x2 <= EDGE_LOW) {
        direction = "west";
        approach = {band.x2 + APPROACH_OFFSET, cy};
    } else if (band.x1 >= width - EDGE_REACH) {
        direction = "east";
        approach = {band.x1 - APPROACH_OFFSET, cy};
    } else if (band.y2 <= EDGE_LOW) {
        direction = "north";
        approach = {cx, band.y2 + APPROACH_OFFSET};
    } else if (band.y1 >= height - EDGE_REACH) {
        direction = "south";
        approach = {cx, band.y1 - APPROACH_OFFSET};
    }
    try {
        navigation::goposition(approach.x, approach.y, std::nullopt, hop_timeout);
    } catch (const std::exception&) {
        say(fmt::format("could not reach the door approach ({},{}): {}", approach.x, approach.y,
                        describe_current().printable));
        return false;
    }
    if (shared_state::death_ends_walk(token)) return false;
    // A door that fired on the approach has been crossed: a second walk would go on over the new map.
    try {
        if (current_map_id() != expect_id) {
            if (direction)
                navigation::walk_off_map(*direction);
            else
                navigation::goposition(cx, cy, std::nullopt, TOUCH_WALK);
        }
    } catch (const std::exception&) {
        // the map id below is the only judge of a crossing
    }
    const double deadline = clock::monotonic() + CONFIRM_WINDOW;
    while (clock::monotonic() < deadline) {
        if (current_map_id() == expect_id) return true;
        if (shared_state::death_ends_walk(token)) return false;
        pause(CONFIRM_POLL);
    }
    return false;
}

bool walk_home_body(const Target& target, double hop_timeout, const std::function<void()>& check_abort) {
    std::optional<long long> target_id;
    if (const long long* id = std::get_if<long long>(&target.value))
        target_id = *id;
    else
        target_id = map_id_by_name(std::get<std::string>(target.value));
    if (!target_id || *target_id == 0) {
        say("no id for target " + target_repr(target));
        return false;
    }
    const auto cur = current_map_id();
    if (!cur) {
        say("current map id unreadable \u2014 cannot route");
        return false;
    }
    if (*cur == *target_id) return true;
    const auto road = route(*cur, *target_id);
    if (!road) {
        say(fmt::format("map {} has no route to {} in the portal graph ({} maps known)", *cur, *target_id,
                        maps_known()));
        return false;
    }
    std::string ids;
    for (const AtlasHop& h : *road) ids += (ids.empty() ? "" : ", ") + std::to_string(h.to);
    say(fmt::format("routing {} -> {}: {} hop(s) [{}]", *cur, *target_id, road->size(), ids),
        {.also_speak = true, .speak_text = fmt::format("Found a road {}, {} {} away.", target.road, road->size(),
                                                   road->size() == 1 ? "map" : "maps")});
    const auto known = names();
    const long long token = shared_state::death_generation();
    long long on = *cur;
    for (const AtlasHop& hop : *road) {
        if (check_abort) check_abort();
        if (shared_state::death_ends_walk(token)) {
            say("a death ended the walk home \u2014 the recovery has the character");
            return false;
        }
        if (!cross(hop.band, hop.to, hop_timeout, on)) {
            say(fmt::format("hop toward map {} failed \u2014 handing back to the caller's recovery", hop.to));
            return false;
        }
        if (known.empty()) {
            say(fmt::format("crossed into map {}", hop.to));
        } else {
            std::string name = "?";
            for (const auto& [id, n] : known)
                if (id == hop.to) name = n;
            say(fmt::format("crossed into map {} ({})", hop.to, name));
        }
        on = hop.to;
    }
    return true;
}

CORVEL_HOOK(walk_home_hook, bool(const Target&, double, const std::function<void()>&), &walk_home_body)

}  // namespace corvel::atlas
