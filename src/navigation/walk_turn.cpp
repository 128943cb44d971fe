// One turn of the walking leg: arrival, the choice of keys (major axis, exit strips, the wall turn,
// the diagonal pair), holding them, one position poll with the keys down, a map change on the way and
// the no-movement counter.
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "gamepos/gamepos.h"
#include "logger/logger.h"
#include "memsafe/memsafe.h"
#include "navigation/astar.h"
#include "navigation/hooks.h"
#include "navigation/position_reads.h"
#include "navigation/route_merge.h"
#include "navigation/walk_freeze.h"
#include "navigation/walk_leg.h"
#include "navigation/walk_leg_internal.h"
#include "navigation/walk_state.h"
#include "navigation/wall_queries.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::navigation::detail {

namespace {

constexpr double PING_SPACING = 0.3;   // between pings while game memory answers
constexpr double STILLNESS_FACTOR = 0.75;
constexpr int OBSTACLE_STUCK_LIMIT = 2;

std::string key_toward_x(int dx) { return std::string(dx > 0 ? KEY_RIGHT : KEY_LEFT); }
std::string key_toward_y(int dy) { return std::string(dy > 0 ? KEY_DOWN : KEY_UP); }

bool horizontal(const std::string& key) { return key == KEY_RIGHT || key == KEY_LEFT; }

std::string main_key(int dx, int dy) {
    if (dx != 0 && (dy == 0 || std::abs(dx) >= std::abs(dy))) return key_toward_x(dx);
    return key_toward_y(dy);
}

TileSet avoid_tiles() {
    try {
        const auto tiles = route_avoid_tiles_hook()();
        return TileSet(tiles.begin(), tiles.end());
    } catch (const std::exception&) {
        // An unreadable avoid set is an empty one for this turn; walls and refused tiles still count.
        return {};
    }
}

struct Steer {
    const Leg& leg;
    TileSet avoid;
    bool blocked(int tx, int ty) const {
        return is_wall(tx, ty) || avoid.count({tx, ty}) > 0 || recent_blocked(tx, ty);
    }
};

// Step 4: the avoid set of this turn, emptied where keeping to it would trap the leg.
void trim_avoid(const Leg& leg, TileSet& avoid) {
    if (avoid.empty()) return;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            if (avoid.count({leg.x + i, leg.y + j})) {
                avoid.clear();  // walking to a tile in or beside an exit
                return;
            }
    if (avoid.count({leg.cx, leg.cy})) {
        logger::log_every("nav",
                          fmt::format("standing inside the map-exit strip at ({},{}) \u2014 ignoring exit-avoidance "
                                      "until clear of it, otherwise there is no legal step out",
                                      leg.cx, leg.cy),
                          "nav.exitstrip.escape", 30.0, logger::INFO);
        avoid.clear();
    }
}

// Step 5: a wall (or exit) on the tile ahead turns the leg onto the other axis for this turn. None:
// the only turn would leave the way on crossing a zone the leg keeps out of.
std::optional<std::string> wall_turn(const Steer& s, std::string needed, int dx, int dy) {
    const Leg& leg = s.leg;
    const TilePos step = key_step(needed);
    const int tx = leg.cx + step.x, ty = leg.cy + step.y;
    if (!s.blocked(tx, ty)) return needed;
    std::optional<std::string> alt;
    if (step.x != 0) {
        if (dy != 0) alt = key_toward_y(dy);
    } else if (dx != 0) {
        alt = key_toward_x(dx);
    }
    if (!alt) return needed;
    const TilePos a = key_step(*alt);
    if (s.blocked(leg.cx + a.x, leg.cy + a.y)) return needed;
    if (!keeps_out(leg, leg.cx + a.x, leg.cy + a.y)) return std::nullopt;
    const char* why = s.avoid.count({tx, ty}) ? "exit" : "wall";
    logger::log_every("nav", fmt::format("{} ahead at ({},{}) \u2014 stepping {} instead", why, tx, ty, *alt),
                      fmt::format("nav.wallturn.{},{}", tx, ty), 30.0, logger::INFO);
    return *alt;
}

std::string map_now() {
    std::lock_guard g(shared_state::info_lock);
    return shared_state::position().map_name;
}

// The current map's gate tiles, for the diagonal's overshoot guard: a step onto one changes the map,
// so the guard keeps them where the leg ignores the exit strip around them (it stands inside it, as
// it does right after a crossing). A leg walking to a gate (its target on or beside one) has none.
TileSet gate_guard(const Leg& leg) {
    std::vector<TilePos> tiles;
    try {
        tiles = portal_tiles_hook()(map_now());
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "read the gate tiles for a leg");
        return {};
    }
    TileSet gates(tiles.begin(), tiles.end());
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            if (gates.count({leg.x + i, leg.y + j})) return {};
    return gates;
}

// Step 7: the second key of a diagonal, when the side, the tile ahead and the diagonal are all free.
// A side key let up one poll late carries the character one tile further on the side axis; where that
// tile is a gate or an exit strip, the late key-up of a loaded machine or a slow client changes the
// map, so the leg walks its main axis alone until the overshoot lands on open ground.
std::optional<std::string> diagonal(const Steer& s, const std::string& needed, int dx, int dy) {
    const Leg& leg = s.leg;
    if (!leg.settings.diag_ok || dx == 0 || dy == 0) return std::nullopt;
    const std::string other = horizontal(needed) ? key_toward_y(dy) : key_toward_x(dx);
    const TilePos o = key_step(other), n = key_step(needed);
    if (s.blocked(leg.cx + o.x, leg.cy + o.y)) return std::nullopt;
    if (s.blocked(leg.cx + n.x, leg.cy + n.y)) return std::nullopt;
    if (s.blocked(leg.cx + n.x + o.x, leg.cy + n.y + o.y)) return std::nullopt;
    const TileSet gates = gate_guard(leg);
    // An armed zone is kept as a wall is: the planner went round it, and a diagonal that cut its corner
    // (or a late side key-up that carried the character in) would set the escape off.
    const std::optional<HazardCost> zones = hazard_cost_fn(map_now(), TilePos{leg.cx, leg.cy});
    auto armed = [&](int x, int y) { return zones && (*zones)(x, y) > 0; };
    auto risky = [&](int x, int y) { return s.avoid.count({x, y}) > 0 || gates.count({x, y}) > 0 || armed(x, y); };
    if (gates.count({leg.cx + o.x, leg.cy + o.y}) || gates.count({leg.cx + n.x + o.x, leg.cy + n.y + o.y}))
        return std::nullopt;
    if (armed(leg.cx + o.x, leg.cy + o.y) || armed(leg.cx + n.x + o.x, leg.cy + n.y + o.y)) return std::nullopt;
    // The diagonal leaves the line the route was checked along: from where it lands, the way on must
    // still keep out of the zones (a drift toward the target's row can lead the main axis into one).
    if (!keeps_out(leg, leg.cx + n.x + o.x, leg.cy + n.y + o.y)) return std::nullopt;
    for (int along = 0; along <= 2; ++along)
        if (risky(leg.cx + along * n.x + 2 * o.x, leg.cy + along * n.y + 2 * o.y)) return std::nullopt;
    return other;
}

Next arrive(Leg& leg) {
    leg.keys.release();
    console::print(fmt::format("[nav] arrived at ({},{})", leg.x, leg.y));
    quietly("nav", "record the arrival tile", [&] { record_walkable_hook()(leg.cx, leg.cy); });
    return Next::end;
}

Next crossed_between_polls(Leg& leg, const std::string& new_map) {
    leg.keys.release();
    quietly("nav", "note the mid-walk map crossing", [] { memsafe::note_transition("mid-walk map crossing"); });
    if (new_map != leg.entry_map)
        quietly("nav", "report the mid-walk map crossing",
                [&] { leg_crossing_hook()(leg.entry_map, new_map, TilePos{leg.cx, leg.cy}); });
    return Next::end;
}

Next zone_ahead(Leg& leg) {
    leg.keys.release();
    console::print(fmt::format("[nav] walk to ({},{}) ends at ({},{}) \u2014 the way on would cross an armed hazard "
                               "zone; planning again",
                               leg.x, leg.y, leg.cx, leg.cy));
    return Next::end;
}

}  // namespace

bool keeps_out(const Leg& leg, int x, int y) {
    if (!leg.keep_out) return true;
    return (*leg.keep_out)(x, y) == 0 && !enters_zone(TilePos{x, y}, TilePos{leg.x, leg.y}, *leg.keep_out);
}

Next leg_turn(Leg& leg) {
    const int dx = leg.x - leg.cx, dy = leg.y - leg.cy;
    const int tol = leg.leg_d0 <= 2 ? 0 : 1;
    if (std::abs(dx) <= tol && std::abs(dy) <= tol) return arrive(leg);

    // Off the line its route was checked along (it started a tile beside its planned start, or something
    // moved it), the straight way on may cross an armed zone: the leg ends here and the walk plans again.
    if (!keeps_out(leg, leg.cx, leg.cy)) return zone_ahead(leg);

    Steer steer{leg, avoid_tiles()};
    trim_avoid(leg, steer.avoid);
    const std::optional<std::string> turned = wall_turn(steer, main_key(dx, dy), dx, dy);
    if (!turned) return zone_ahead(leg);
    const std::string needed = *turned;
    // A crossing whose line came since the last poll let the keys up: none goes down again on the map
    // the leg never meant to walk.
    if (const std::string on = map_now(); on != leg.entry_map && !on.empty()) return crossed_between_polls(leg, on);
    if (map_jump_generation() != leg.jump_gen) return crossed_between_polls(leg, leg.entry_map);
    leg.map_before = map_now();
    const int prev_cx = leg.cx, prev_cy = leg.cy;
    const std::optional<std::string> need_diag = diagonal(steer, needed, dx, dy);
    leg.keys.hold(needed, need_diag);

    // The poll, with the keys down.
    const double t_poll = clock::monotonic();
    if (!leg.mem_active || t_poll - leg.last_ping_t >= PING_SPACING) {
        ping_position();
        leg.last_ping_t = t_poll;
    }
    clock::sleep(POLL_INTERVAL);
    auto& f = shared_state::position();
    int ncx = 0, ncy = 0;
    std::string new_map;
    {
        std::lock_guard g(shared_state::info_lock);
        ncx = f.x.load();
        ncy = f.y.load();
        leg.got_fresh = f.last_pos_time.load() > t_poll;
        new_map = f.map_name;
    }
    note_movement(ncx, ncy, needed, leg.got_fresh);
    std::optional<TilePos> mem;
    try {
        mem = gamepos::read(new_map);
    } catch (const std::exception&) {
        // A memory read that fails is no reading: the spoken position takes over.
    }
    if (mem) {
        leg.cx = mem->x;
        leg.cy = mem->y;
        leg.got_fresh = true;
        leg.mem_active = true;
    } else if (leg.got_fresh) {
        leg.mem_active = false;
        leg.cx = ncx;
        leg.cy = ncy;
    } else {
        leg.mem_active = false;
        if (auto p = get_position_fresh()) {
            leg.cx = p->x;
            leg.cy = p->y;
            leg.got_fresh = true;
        }
        new_map = map_now();  // the blocking read may have brought a line naming a new map
    }

    if (new_map != leg.map_before) {
        quietly("nav", "note the mid-walk map crossing", [] { memsafe::note_transition("mid-walk map crossing"); });
        quietly("nav", "report the mid-walk map crossing",
                [&] { leg_crossing_hook()(leg.map_before, new_map, TilePos{prev_cx, prev_cy}); });
        return Next::end;
    }
    // A jump too far for one poll's walk is a crossing too, into a map announced under the same name.
    if (leg.got_fresh && prev_cx > 0 && prev_cy > 0 &&
        std::max(std::abs(leg.cx - prev_cx), std::abs(leg.cy - prev_cy)) >= JUMP_TILES)
        note_map_jump();
    if (map_jump_generation() != leg.jump_gen) {
        quietly("nav", "note the mid-walk map crossing", [] { memsafe::note_transition("mid-walk map crossing"); });
        return Next::end;
    }

    if (leg.got_fresh) leg.no_reply_since.reset();
    if (leg.got_fresh && (leg.cx != prev_cx || leg.cy != prev_cy)) leg.last_change_t = clock::monotonic();
    const double still_for = clock::monotonic() - leg.last_change_t;

    const bool no_movement = leg.got_fresh && leg.cx == prev_cx && leg.cy == prev_cy &&
                             still_for >= leg.settings.stuck_seconds && !repair_active_hook()();
    if (!no_movement) return leg.got_fresh ? on_moving_poll(leg) : on_silent_poll(leg);

    ++leg.stuck;
    leg.stuck_limit = leg.obstacle_heard ? OBSTACLE_STUCK_LIMIT : leg.settings.stuck_polls;
    logger::log_every("nav", fmt::format("no movement at ({},{}), stuck={}/{}", leg.cx, leg.cy, leg.stuck, leg.stuck_limit),
                      fmt::format("nav.nomove.{},{}", leg.cx, leg.cy), 5.0, leg.stuck < 2 ? logger::TRACE : logger::INFO);
    if (leg.stuck < leg.stuck_limit) return Next::turn;
    const double need_still = leg.settings.stuck_seconds * std::max(2, leg.stuck_limit) * STILLNESS_FACTOR;
    if (still_for < need_still) return Next::turn;
    return on_confirmed_stop(leg);
}

}  // namespace corvel::navigation::detail
