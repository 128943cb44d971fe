#pragma once
// The state of one farm_patrol call, shared by its turns, its passes and legs, camp mode and the
// call's watchdog thread. Created by the call's set-up and dropped when the call returns.
//
// The loop's thread owns every field except the few marked "watchdog": those the watchdog thread
// reads or writes too, so they are atomics.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/tiles.h"
#include "patrol/camp.h"

namespace corvel::patrol {

// The script's own steps. A callable that raises ScriptExit ends the call; the binding turns the
// script's SystemExit into ScriptExit.
using ScriptCheck = std::function<bool()>;  // on_off_map, stop_when
using ScriptStep = std::function<void()>;   // on_restock

// The camp argument: none, "auto"/"elite"/any other text, or a tile.
using CampArg = std::variant<std::monostate, std::string, TilePos>;

struct FarmPatrolArgs {
    std::string region;
    ScriptCheck on_off_map;
    ScriptStep on_restock;
    CampArg camp;
    std::optional<double> watchdog_min;  // minutes
    std::optional<long long> sweep_step;
    std::optional<long long> edge_inset;
    double leg_timeout = 120.0;
    std::optional<TileRect> bounds;
    ScriptCheck stop_when;
    std::optional<std::vector<TilePos>> patrol_points;
};

struct PatrolCall {
    FarmPatrolArgs args;
    // Resolved at set-up.
    std::string reg_l;          // region, lower case
    double watchdog_min = 20;   // minutes
    long long sweep_step = 45;
    long long edge_inset = 6;
    long long wd_move_min = 5;  // tiles of movement that count as progress

    // The patrol box (inclusive); the camp box while a camp is held.
    int bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
    std::optional<TileRect> farm_bounds;  // bounds, when given
    std::optional<TileRect> huntbox;      // the seeded box joined with bounds; none without bounds

    CampRecord camp;
    std::vector<std::string> camp_danger;  // lower case

    // Progress bookkeeping (watchdog: last_progress is read by the watchdog thread).
    std::atomic<double> last_progress{0.0};
    double last_kill = 0.0;
    std::optional<TilePos> last_pos;

    // watchdog: its run flag, shared so that a watchdog outliving the call sees it cleared.
    std::shared_ptr<std::atomic<bool>> wd_running = std::make_shared<std::atomic<bool>>(true);

    double last_loop_t = 0.0;
    double last_restock_check = 0.0;
};

}  // namespace corvel::patrol
