#pragma once
// farm_patrol: the loop a farm script calls to farm one map until the run ends. It covers the map with
// passes over a box it discovers for itself (seeded from the wall recorder's walkable tiles, grown to
// wherever the character gets), hunting what the picker names and sweeping where it names nothing,
// while the script's combat worker kills what the passes walk past.
//
//   patrol::FarmPatrolArgs a;
//   a.region = "Reed Marsh";
//   a.stop_when = [] { return boss_seen(); };
//   std::string why = patrol::farm_patrol(std::move(a));   // "stop_when"; every other end throws
//
// Runs on the farm script's thread. Every other end is ScriptExit (an abort, the idle or off-map
// stop, a script callable's exit) or an error of an unguarded step; on each way out the walk-abort
// hook is disarmed, the stop condition is withdrawn and the call's watchdog is told to end.
#include <string>

#include "patrol/patrol_call.h"

namespace corvel::patrol {

std::string farm_patrol(FarmPatrolArgs args);

// How many farm_patrol calls this process has begun (never reset): the self-check judges a run's
// farming only once a patrol has begun.
long long farm_patrol_calls();

// The running farm_patrol call's stop condition has fired (false outside a call, and for a condition
// that fails): a wait inside the call (a leg's walk, a trip waiting for a relaunch) ends on it too.
bool stop_condition_fired();

// The running farm_patrol call's farm map id (nullopt outside a call, or before the character stood on
// the farm where the game reports ids): a restock leaves the farm by its exit tile only from that map.
std::optional<long long> farm_map_id();

}  // namespace corvel::patrol
