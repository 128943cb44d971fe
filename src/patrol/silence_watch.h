#pragma once
// The network-outage bookkeeping of one read-silence watchdog (the patrol's watchdog keeps one per
// farm_patrol call). The owner creates it empty and hands it to process supervision's outage test
// and hold reset; only process supervision reads or writes what is inside.
#include <optional>

namespace corvel::patrol {

struct SilenceWatchState {
    std::optional<double> outage_start;  // monotonic s when the reads went silent with the window alive
    bool hold_exhausted = false;         // the hold ran out for this outage
    long long login_tries = 0;           // in-place logins tried during this outage
};

}  // namespace corvel::patrol
