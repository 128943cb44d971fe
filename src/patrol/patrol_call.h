#pragma once
// The state of one farm_patrol call, shared by its turns, its passes and legs, camp mode and the
// call's watchdog thread. Created by the call's set-up and dropped when the call returns.
//
// The loop's thread owns every field except the few marked "watchdog": those the watchdog thread
// reads or writes too, so they are atomics or shared handles the watchdog may keep after the call.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/sync.h"
#include "base/tiles.h"
#include "patrol/camp.h"

namespace corvel::patrol {

// The script's own steps. A callable that raises ScriptExit ends the call; the binding turns the
// script's SystemExit into ScriptExit.
using ScriptCheck = std::function<bool()>;  // on_off_map, stop_when
using ScriptStep = std::function<void()>;   // on_restock

// A camp argument of any other kind, kept as the script wrote it (its repr), so that camp mode
// refuses it where it refuses an unknown word: at the first entry attempt.
struct OtherCamp {
    std::string repr;
};
// The camp argument: none, "auto"/"elite"/any other text, a tile, or anything else.
using CampArg = std::variant<std::monostate, std::string, TilePos, OtherCamp>;

// A number of minutes as the script gave it: an integer prints as "20", a float as Python prints it
// ("1.5", "20.0"), because the stop texts quote it.
struct Minutes {
    double value = 0;
    bool integral = false;
};

// The loop's progress anchor: the last kill time it saw and the tile it last counted a move from.
struct ProgressAnchor {
    double last_kill = 0.0;
    std::optional<TilePos> last_pos;
};

struct FarmPatrolArgs {
    std::string region;
    ScriptCheck on_off_map;
    ScriptStep on_restock;
    CampArg camp;
    std::optional<Minutes> watchdog_min;
    std::optional<long long> sweep_step;
    std::optional<long long> edge_inset;
    double leg_timeout = 120.0;
    std::optional<TileRect> bounds;
    ScriptCheck stop_when;
    std::optional<std::vector<TilePos>> patrol_points;
};

struct PatrolCall {
    // The arguments; the set-up clears `camp` where camp mode is turned off ("elite", patrol_points).
    FarmPatrolArgs args;
    // Resolved at set-up.
    std::string reg_l;               // region, lower case
    // The name every keyed service of the call uses (wall learning, spawn zones, elite ground, heat
    // map, spawn clock): the map's own name once the character stood on a map the region word
    // matches, the region word until then. keyed_region() reads it.
    std::string map_key;
    // The farm map's id where the game reports ids: a map of the same name (the first Reed Marsh on the
    // way to the second) is not the farm. Unknown until the character stood on the farm.
    std::optional<long long> farm_id;
    bool owns_recording = false;     // the set-up turned wall recording on
    bool elite_lead = false;         // camp="elite": the elite ground is registered under map_key
    double watchdog_min = 20;        // minutes (watchdog: copied at its start)
    std::string watchdog_min_text = "20";  // watchdog_min as the stop texts print it
    long long sweep_step = 45;
    long long edge_inset = 6;
    long long wd_move_min = 5;       // tiles of movement that count as progress (watchdog: copied)

    // The patrol box (inclusive); the camp box while a camp is held.
    int bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
    std::optional<TileRect> farm_bounds;  // bounds, when given
    std::optional<TileRect> huntbox;      // the seeded box joined with bounds; none without bounds

    // The death recovery's event, read once at set-up: set while no recovery runs; none without one.
    std::shared_ptr<Event> resurrect_evt;

    CampRecord camp;
    std::vector<std::string> camp_danger;  // lower case

    // Progress bookkeeping of the loop (the watchdog keeps its own).
    std::atomic<double> last_progress{0.0};
    bool off_map_said = false;       // the user heard where the character stands off the farm map
    bool back_after_death_due = false;  // a death recovery was waited out: say so once back on the farm map
    ProgressAnchor progress;

    // watchdog: its run flag and the event that wakes its sleep when the flag clears. Shared, so a
    // watchdog that keeps them sees the end of the call without touching the call itself.
    std::shared_ptr<std::atomic<bool>> wd_running = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<Event> wd_wake = std::make_shared<Event>();

    double last_loop_t = 0.0;
    double last_restock_check = 0.0;
};

}  // namespace corvel::patrol
