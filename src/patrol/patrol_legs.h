#pragma once
// One pass of the farm patrol: a hunt pass walks one leg to the monster the picker names; a sweep
// pass walks the relocation route (or the script's fixed circuit) over the route rectangle, leg by
// leg. A chest in view goes first. After each leg: the hunt booking, the drought skip, the per-leg
// chores (restock bracket, mount, map guard, progress check, the script's restock step, the wall
// recorder's cadence, the heat-map flush) and the break to hunt.
#include "base/tiles.h"
#include "patrol/patrol_call.h"

namespace corvel::patrol {

enum class PassEnd {
    done,       // the list is used up or the pass broke off: the next turn begins
    stop_when,  // the stop condition fired before a leg: farm_patrol returns "stop_when"
};

PassEnd run_pass(PatrolCall& call, const TileRect& route);

// The script's restock step, at most every 5.0 s: its exit ends the call; any other failure is
// logged with its traceback and spoken, and the farming goes on.
void restock_hook(PatrolCall& call);

}  // namespace corvel::patrol
