#pragma once
// The map explorer (script API: map_explorer): walks a whole map inside a rectangle so that the wall
// recorder learns its walkable ground and exits. Each cycle is a serpentine pass over rows and one
// over columns `step` tiles apart, walking only the runs of tiles the recorder does not know yet; a
// cycle that learns little is followed by a mop-up of the larger unexplored pockets. It ends when a
// cycle and its mop-up both learn fewer than explorer_done_gain tiles, or when a productive cycle
// ends long after the last tile was learned. It only walks: the script arms wall recording for the
// same region first. Runs on the calling thread; the run's exit passes.
//
//   ExplorerArgs a;
//   a.region = "Reed Marsh";
//   a.bounds = {0, 159, 0, 119};
//   map_explorer(a);
#include <functional>
#include <string>

#include "base/tiles.h"
#include "patrol/patrol_call.h"

namespace corvel::patrol {

inline constexpr double EXPLORER_TRAVEL_LEG_SEC = 60.0;
inline constexpr double EXPLORER_POCKET_LEG_SEC = 90.0;
inline constexpr double EXPLORER_RECOVERY_PAUSE = 1.0;
// The completion when the recorder holds no tile of the region at the end.
inline constexpr const char* NOTHING_RECORDED_SPOKEN =
    "Map exploration complete, but no tile was recorded. Is wall recording on for this map?";

struct ExplorerArgs {
    std::string region;
    TileRect bounds{0, 400, 0, 400};
    double leg_timeout = 8;
    long long save_every = 40;
    Minutes stuck_min{8, true};  // the fallback of the setting explorer_stall_min
    bool mount = false;
    std::function<void()> on_off_map;          // walks the character back onto the region
    std::function<bool(double)> resurrect_wait;  // waits up to that many seconds; true once no death recovery runs
};

void map_explorer(const ExplorerArgs& args);

}  // namespace corvel::patrol
