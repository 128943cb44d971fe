#pragma once
// What camp mode asks of the spawn clock, which sits above patrol. The hook's fallback is what camp
// mode sees while the spawn clock has not loaded its answer.
//
//   auto site = patrol::best_camp_hook()(region, 30, {"totem"});   // the spawn clock installs it
#include <optional>
#include <string>
#include <vector>

#include "base/hook.h"

namespace corvel::patrol {

// The densest regenerating spawn cluster the spawn clock knows: its centre tile, the summed
// regeneration rate of its slots in kills per hour, and how many slots it holds.
struct CampSite {
    long long cx = 0, cy = 0;
    double rate_per_hour = 0.0;
    long long n_slots = 0;
    bool operator==(const CampSite&) const = default;
};

// The spawn clock's best cluster for a region, slots whose lower-cased name holds one of the
// fragments left out. Fallback: none (no spawn clock, so no site).
Hook<std::optional<CampSite>(const std::string& region, long long window, const std::vector<std::string>& exclude)>&
best_camp_hook();

}  // namespace corvel::patrol
