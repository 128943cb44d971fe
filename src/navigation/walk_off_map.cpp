#include "navigation/walk_off_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/text.h"
#include "gamepos/gamepos.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "memsafe/memsafe.h"
#include "navigation/edge_slide.h"
#include "navigation/gates.h"
#include "navigation/goposition.h"
#include "navigation/hooks.h"
#include "navigation/learned_exits.h"
#include "navigation/liveness.h"
#include "navigation/position_reads.h"
#include "navigation/walk_state.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "shared_state/errands.h"

namespace corvel::navigation {

namespace {

void say(const std::string& line) { console::print("[navigation] " + line); }

int chebyshev(TilePos a, TilePos b) { return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y)); }

struct Aim {
    TilePos tile;
    std::string why;
};

// The declared gate on that side, unless the character already stands at it (`at_gate`). Any failure: no aim.
std::optional<Aim> gate_aim(const std::string& start_map, const std::string& direction, TilePos& last_edge,
                            bool& at_gate) {
    try {
        std::optional<TilePos> fresh;
        try {
            fresh = get_position_fresh();
        } catch (const std::exception&) {
            quiet_error_here("nav", "read the position before an edge crossing");
        }
        if (fresh) last_edge = *fresh;
        auto gate = portal_toward(start_map, direction, fresh ? *fresh : last_edge);
        if (gate && gate_gap(*gate, last_edge.x, last_edge.y) <= OFF_MAP_AT_GATE_TILES) {
            say(fmt::format("walk_off_map({}): already at the declared gate x{}-{} y{}-{} \u2014 crossing from here",
                            direction, gate->x1, gate->x2, gate->y1, gate->y2));
            at_gate = true;
            return std::nullopt;
        }
        if (!gate) return std::nullopt;
        const auto centre = portal_aim(start_map, direction);
        if (!centre) return std::nullopt;
        return Aim{*centre, fmt::format("the map data says the {} gate is x{}-{} y{}-{} (to map {})", direction,
                                        gate->x1, gate->x2, gate->y1, gate->y2, gate->destination())};
    } catch (const std::exception&) {
        quiet_error_here("nav", "look up the gate toward a direction");
        return std::nullopt;
    }
}

// The declared world rebuild of the hold and the held key, both ended on every way out.
class Hold {
public:
    explicit Hold(std::string key) : key_(std::move(key)) {
        try {
            transition_.emplace(memsafe::transition("walk_off_map"));
            transition_->enter();
        } catch (const std::exception&) {
            quiet_error_here("nav", "declare the edge crossing's world rebuild");
            transition_.reset();
        }
    }
    ~Hold() {
        try {
            keyboard::keyup(key_);
        } catch (...) {
            // May run while a ScriptExit unwinds: nothing may leave a destructor; the run's end
            // releases every held key anyway.
        }
        if (transition_) {
            try {
                transition_->leave();
            } catch (...) {
                // Same: an ending that fails leaves the transition to its own 30 s limit.
            }
        }
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::string key_;
    std::optional<memsafe::Transition> transition_;
};

void record_crossing(const std::string& start_map, const std::optional<std::string>& new_map, TilePos exit_tile) {
    quietly("nav", "record the edge crossing", [&] { edge_crossing_hook()(start_map, new_map, exit_tile); });
}

}  // namespace

double off_map_approach_budget(int distance) { return std::min(300.0, std::max(60.0, 1.2 * distance)); }

// A dead character's keys go to the respawn menu, where the way up or down moves its cursor: a
// crossing neither starts nor goes on once the death recovery has begun.
static bool stands_down_for_death(const std::string& direction) {
    if (!death_recovering_hook()()) return false;
    say(fmt::format("walk_off_map({}): the character died \u2014 not crossing; the respawn owns the keys", direction));
    return true;
}

static bool walk_off_map_now(const std::string& direction, double timeout) {
    const shared_state::WalkToken keys;  // its keys stop at a death or a relaunch, whatever the checks below
    if (stands_down_for_death(direction)) return false;
    if (!world_is_live()) {
        say(fmt::format("walk_off_map({}): the world is not answering (no live signal) \u2014 refusing to press keys; "
                        "recovery owns the client",
                        direction));
        return false;
    }
    // A crossing is a change of the map name, so the walk needs one to start from: without it the
    // first name heard would count as a crossing that never happened.
    if (text::strip(shared_state::current_map()).empty()) get_position_fresh();
    if (text::strip(shared_state::current_map()).empty()) {
        logger::log_every("nav",
                          fmt::format("walk_off_map({}): no map known yet (the game has not announced a position) "
                                      "\u2014 refusing to walk off an unknown map",
                                      direction),
                          "nav.offmap.nomap", 30.0, logger::INFO);
        return false;
    }
    const std::string key = dir_key(text::lower(direction)).value_or(std::string(KEY_LEFT));
    clear_walk_stop_hook()();

    std::string start_map;
    TilePos last_edge;
    {
        std::lock_guard g(shared_state::info_lock);
        const auto& f = shared_state::position();
        start_map = f.map_name;
        last_edge = {f.x.load(), f.y.load()};
    }
    say(fmt::format("walk_off_map({}) from map '{}'", direction, start_map));

    if (stands_down_for_death(direction)) return false;  // the position query presses a key
    bool at_gate = false;
    std::optional<Aim> aim = gate_aim(start_map, direction, last_edge, at_gate);
    // At the declared gate the key is held from here: an exit learned under this map's name elsewhere on
    // the edge may be another map's of the same name (the two Reed Marshes), and walks away from the gate.
    if (!aim && !at_gate)
        if (auto learned = known_exit_toward(start_map, direction, last_edge.x, last_edge.y))
            aim = Aim{*learned, fmt::format("the {} edge is known to be open at ({}, {})", start_map, learned->x,
                                            learned->y)};
    if (aim) {
        const int distance = chebyshev(aim->tile, last_edge);
        const double budget = off_map_approach_budget(distance);
        say(fmt::format("walk_off_map({}): {} \u2014 walking there first ({} tiles, up to {:.0f}s)", direction,
                        aim->why, distance, budget));
        const long long jumps_before = map_jump_generation();
        try {
            goposition(aim->tile.x, aim->tile.y, std::nullopt, budget);
        } catch (const std::exception&) {
            quiet_error_here("nav", "walk to the crossing point");
        }
        if (stands_down_for_death(direction)) return false;
        std::string map_now;
        TilePos here;
        {
            std::lock_guard g(shared_state::info_lock);
            const auto& f = shared_state::position();
            map_now = f.map_name;
            here = {f.x.load(), f.y.load()};
        }
        // A gate crossed on the way: the leg that stepped onto it has recorded the crossing with the
        // tile it left from. The position is the new map's now, so it is no exit tile of this map.
        if (map_now != start_map) {
            say(fmt::format("walk_off_map: crossed into '{}'", map_now));
            note_server_alive();
            return true;
        }
        // Onto a gate into a map of the same name: the position jumped and the name stayed.
        if (map_jump_generation() != jumps_before) {
            say(fmt::format("walk_off_map: the position jumped to ({},{}) on the way — that is the crossing, even "
                            "though the map name still says '{}'",
                            here.x, here.y, start_map));
            confirm_map_jump();  // the leg that saw it has asked the game already, unless a death stopped it
            return true;
        }
        last_edge = here;
        const int left = chebyshev(aim->tile, last_edge);
        if (left > OFF_MAP_FELL_SHORT_TILES)
            say(fmt::format("walk_off_map({}): did NOT reach the gate \u2014 still {} tiles from ({}, {}); holding the "
                            "direction from here instead",
                            direction, left, aim->tile.x, aim->tile.y));
    }

    bool jumped = false;          // the position jumped while the key was held
    bool named_crossing = false;  // and the jump's line named the new map already
    {
        Hold hold(key);
        const double deadline = clock::monotonic() + timeout;
        // A crossing into a map of the same name is seen where its line arrives, which lets the key up:
        // from then on the loop presses nothing more.
        const long long jumps_at_hold = map_jump_generation();
        auto jumped_meanwhile = [&] {
            if (map_jump_generation() == jumps_at_hold) return false;
            std::string map_now;
            {
                std::lock_guard g(shared_state::info_lock);
                map_now = shared_state::position().map_name;
            }
            if (!map_now.empty() && map_now != start_map) {
                say(fmt::format("walk_off_map: crossed into '{}'", map_now));
                note_server_alive();
                record_crossing(start_map, map_now, last_edge);
                named_crossing = true;
                return true;
            }
            say(fmt::format("walk_off_map: the position jumped from ({},{}) \u2014 that is the crossing, even though "
                            "the map name still says '{}'",
                            last_edge.x, last_edge.y, start_map));
            record_crossing(start_map, std::nullopt, last_edge);
            return true;
        };
        keyboard::keydown(key);
        double next_repress = clock::monotonic() + OFF_MAP_REPRESS_EVERY;
        const auto perp = perp_keys(key);
        EdgeSearch search;
        double stuck_since = clock::monotonic();
        bool seen_last = false;  // none until the first turn, and again after a sideways try
        TilePos last_pos;
        while (clock::monotonic() < deadline) {
            shared_state::check_abort();
            if (movement_stopped_hook()()) return false;
            if ((jumped = jumped_meanwhile())) break;
            double now = clock::monotonic();
            if (now >= next_repress) {
                next_repress = now + OFF_MAP_REPRESS_EVERY;
                keyboard::keyup(key);
                clock::sleep(OFF_MAP_REPRESS_GAP);
                keyboard::keydown(key);
            }
            ping_position();
            clock::sleep(OFF_MAP_TURN_PAUSE);
            now = clock::monotonic();
            std::string now_map;
            TilePos e;
            {
                std::lock_guard g(shared_state::info_lock);
                const auto& f = shared_state::position();
                now_map = f.map_name;
                e = {f.x.load(), f.y.load()};
            }
            if (!seen_last || last_pos != e) {
                seen_last = true;
                last_pos = e;
                stuck_since = now;
            } else if (perp && now_map == start_map && now - stuck_since >= EDGE_STUCK_SECONDS) {
                if (auto t = search.next()) {
                    say(fmt::format("walk_off_map({}): no movement at ({},{}) \u2014 the edge is walled here; sliding "
                                    "{} tile(s) {} along it and trying again",
                                    direction, e.x, e.y, std::abs(t->step), t->step > 0 ? "+" : "-"));
                    keyboard::keyup(key);
                    if (slide_along_edge(*perp, t->step))
                        search.moved(t->want);
                    else
                        search.failed(t->want);
                    keyboard::keydown(key);
                    stuck_since = clock::monotonic();
                    seen_last = false;
                    continue;
                }
            }
            if (now_map == start_map) {
                if (last_edge.x > 0 && chebyshev(e, last_edge) >= JUMP_TILES) {
                    say(fmt::format("walk_off_map: position jumped ({}, {}) -> ({},{}) \u2014 that is the crossing, "
                                    "even though the map name still says '{}'",
                                    last_edge.x, last_edge.y, e.x, e.y, start_map));
                    record_crossing(start_map, std::nullopt, last_edge);
                    note_map_jump();
                    jumped = true;
                    break;
                }
                last_edge = e;
                continue;
            }
            say(fmt::format("walk_off_map: crossed into '{}'", now_map));
            note_server_alive();
            record_crossing(start_map, now_map, last_edge);
            return true;
        }
    }
    if (named_crossing) return true;
    if (jumped) {
        confirm_map_jump();  // with the key let go: the game names the map the jump landed on
        return true;
    }
    say(fmt::format("walk_off_map({}) timed out, still on '{}'", direction, start_map));
    note_server_silent(fmt::format("walk_off_map({}) timed out", direction));
    return false;
}

CORVEL_HOOK(walk_off_map_hook, bool(const std::string&, double), walk_off_map_now)

bool walk_off_map(const std::string& direction, double timeout) { return walk_off_map_hook()(direction, timeout); }

}  // namespace corvel::navigation
