#pragma once
// Camp mode: parks the patrol on one patch of spawn ground for as long as it pays.
#include <optional>
#include <string>
#include <vector>

#include "base/tiles.h"

namespace corvel::patrol {

struct PatrolCall;

// The camp record of one farm_patrol call.
struct CampRecord {
    std::optional<TileRect> box;  // the camp box while a camp is held
    bool active = false;
    double since = 0.0;     // monotonic s; moved forward while the game is disconnected
    double retry_at = 0.0;  // no new camp is tried before this
    std::optional<TileRect> saved;  // the patrol box when the last camp began
    std::optional<long long> kills0;  // the run's confirmed kills when the current camp began
};

// The danger names of one call (the set-up fills PatrolCall::camp_danger with them): the setting
// camp_danger_names split at "|", each name trimmed and lower-cased; "Vampire Elder" when unset.
std::vector<std::string> camp_danger_names();

// Tries to begin a camp; true when one is held afterwards.
bool camp_enter(PatrolCall& call);
// One turn's camp upkeep: enters, or ends a camp that stopped paying or turned dangerous.
void camp_tick(PatrolCall& call);
// Ends the held camp and restores the patrol box.
void camp_bail(PatrolCall& call, const char* why);

}  // namespace corvel::patrol
