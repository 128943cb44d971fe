#include "actions/npc_approach.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>

#include "shared_state/errands.h"
#include "actions/menu_hooks.h"
#include "actions/npc_range.h"
#include "config/config.h"
#include "logger/logger.h"
#include "navigation/position_reads.h"
#include "shared_state/position.h"
#include "navigation/goposition.h"

namespace corvel::actions {

namespace {

constexpr double APPROACH_WALK_TIMEOUT = 300.0;  // goposition's own default
constexpr std::array<std::pair<int, int>, 8> SIDES{{{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}}};

int sign(int v) { return (v > 0) - (v < 0); }
std::string tile_text(TilePos t) { return fmt::format("({}, {})", t.x, t.y); }

void log_restock(const std::string& line, std::optional<std::string> spoken = std::nullopt) {
    logger::log("restock", line, {.also_speak = spoken.has_value(), .speak_text = std::move(spoken)});
}

struct Approach {
    int x, y;
    std::string label;
    int tol;
    std::optional<std::string> find_name;  // set only when the lookup is on

    TriedSides tried;
    std::optional<TilePos> tile;  // the latest sighting of the NPC
    int tx = 0, ty = 0;           // the current attempt's target

    // Mob vision refuses for a while after a crossing (its reads wait for the new map to settle), which
    // is exactly when a trip walks up to an NPC: the client's own snapshot answers at once. Held to the
    // same bound around the caller's tile as a sighting.
    std::optional<TilePos> direct_tile() const {
        const std::optional<TilePos> t = npc_tile_direct_hook()(*find_name);
        if (!t || std::max(std::abs(t->x - x), std::abs(t->y - y)) > APPROACH_LOOKUP_MAX_OFF) return std::nullopt;
        return t;
    }

    // The target of one attempt: the caller's tile, or beside the NPC on the character's side.
    void aim() {
        tx = x, ty = y;
        if (!find_name) return;
        try {
            tile = npc_tile_by_name_hook()(*find_name, TilePos{x, y}, APPROACH_LOOKUP_MAX_OFF);
            if (!tile) tile = direct_tile();
            if (!tile) return;
            tx = tile->x, ty = tile->y;
            const TilePos here = shared_state::current_position();
            if (here.x != tile->x || here.y != tile->y) {
                tx = tile->x - sign(tile->x - here.x);
                ty = tile->y - sign(tile->y - here.y);
            }
            logger::log("restock", fmt::format("mob-vision sees '{}' at {}; walking to ({},{}) \u2014 beside it, "
                                               "because the radar cannot name something underfoot",
                                               *find_name, tile_text(*tile), tx, ty));
        } catch (const std::exception&) {  // a failed sighting never fails the approach: walk where we aimed
        }
    }

    // The walk's arrival against the game's own position; true when it stands.
    bool arrival_confirmed(TilePos walked) {
        std::optional<TilePos> fresh;
        try {
            fresh = navigation::get_position_fresh();
        } catch (const std::exception&) {  // no reading: the walk's own position is the proof
        }
        if (!fresh) return true;
        const int off = std::abs(fresh->x - tx) + std::abs(fresh->y - ty);
        if (off <= std::max(3 * tol, APPROACH_FRESH_MIN)) return true;
        log_restock(fmt::format("{}: the walk reported arrival at ({},{}) but the game says ({},{}) \u2014 {} tiles from "
                                "({},{}). Not opening a dialogue on a position the game has not confirmed; replanning "
                                "from the real one.",
                                label, walked.x, walked.y, fresh->x, fresh->y, off, tx, ty),
                    fmt::format("Wrong position for the {}. Walking again.", label));
        return false;
    }

    // The map the approach began on: its name and the position-jump count (a gate into a map of the
    // same name jumps the position and keeps the name).
    std::string start_map;
    long long start_jumps = 0;

    // A walk that crossed a gate stands on another map: the tile it aimed at means nothing there, and
    // walking on would carry the character across the new map toward it.
    bool map_changed() const {
        if (shared_state::current_map() == start_map && navigation::map_jump_generation() == start_jumps)
            return false;
        log_restock(fmt::format("{}: the map changed under the walk (now '{}') \u2014 not walking on toward ({},{})",
                                label, shared_state::current_map(), tx, ty));
        return true;
    }

    bool run() {
        int prev_d = -1;  // none: no attempt to compare with
        int d = 0;
        bool stalled = false;
        TilePos here{};
        start_map = shared_state::current_map();
        start_jumps = navigation::map_jump_generation();
        for (int attempt = 0; attempt < APPROACH_ATTEMPTS; ++attempt) {
            if (shared_state::errand_ends()) return false;  // a death or a relaunch: the next walk is the recovery's
            aim();
            navigation::goposition(tx, ty, std::nullopt, APPROACH_WALK_TIMEOUT);
            if (shared_state::errand_ends()) return false;
            if (map_changed()) return false;
            here = shared_state::current_position();
            d = std::abs(here.x - tx) + std::abs(here.y - ty);
            if (d <= tol) {
                if (arrival_confirmed(here)) return true;
                prev_d = -1;
                continue;
            }
            tried.insert({tx, ty});
            if (prev_d >= 0 && d >= prev_d) {
                stalled = true;
                break;
            }
            log_restock(fmt::format("{} walk stopped at ({},{}), {} tiles from ({},{}) \u2014 replanning from here", label,
                                    here.x, here.y, d, tx, ty));
            prev_d = d;
        }
        if (stalled && find_name && tile) {
            if (const std::optional<TilePos> alt = next_approach(tile->x, tile->y, here.x, here.y, tried)) {
                log_restock(fmt::format("{} could not reach ({},{}) \u2014 something is standing there; trying {} on the "
                                        "other side of the NPC",
                                        label, tx, ty, tile_text(*alt)));
                navigation::goposition(alt->x, alt->y, std::nullopt, APPROACH_WALK_TIMEOUT);
                if (map_changed()) return false;
                const TilePos now = shared_state::current_position();
                tried.insert({alt->x, alt->y});
                if (std::max(std::abs(now.x - alt->x), std::abs(now.y - alt->y)) <= tol) return true;
            }
        }
        log_restock(fmt::format("never reached the {} at ({},{}) \u2014 stopped {} tiles away", label, x, y, d));
        return false;
    }
};

}  // namespace

std::optional<TilePos> next_approach(int npc_x, int npc_y, int from_x, int from_y, const TriedSides& tried) {
    std::vector<TilePos> left;
    for (const auto& [i, j] : SIDES)
        if (!tried.count({npc_x + i, npc_y + j})) left.push_back({npc_x + i, npc_y + j});
    if (left.empty()) return std::nullopt;
    auto dist = [&](TilePos c) { return std::max(std::abs(c.x - from_x), std::abs(c.y - from_y)); };
    std::stable_sort(left.begin(), left.end(), [&](TilePos a, TilePos b) { return dist(a) < dist(b); });
    return left.front();
}

bool go_near(int x, int y, std::string_view label, std::optional<int> tol, const std::optional<std::string>& find_name) {
    const int tolerance =
        tol ? *tol : static_cast<int>(std::max<int64_t>(1, config::get_int("npc_approach_tol", APPROACH_TOL_DEFAULT)));
    const bool lookup = find_name && !find_name->empty() && config::get_bool("restock_npc_by_name", true);
    Approach a{x, y, std::string(label), tolerance, lookup ? find_name : std::nullopt, {}, {}, 0, 0, {}, 0};
    return a.run();
}

}  // namespace corvel::actions
