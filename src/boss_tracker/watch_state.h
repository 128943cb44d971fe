#pragma once
// The boss watch's module state, shared by the watch and the entity log.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "base/sync.h"
#include "speech/dispatch.h"

namespace corvel::boss_tracker::internal {

struct WatchState {
    std::atomic<bool> enabled{false};
    Event seen;  // sighted, no death broadcast since
    Event dead;  // death broadcast heard, nothing cleared it since
    std::atomic<double> last_summary_t{0.0};
    std::mutex m;  // leaf: the name, the listeners and the distance, a few statements at a time
    std::string name;
    std::string lower_name;
    speech::CallbackRef death_cb, sight_cb;
    std::optional<double> last_dist;
};
WatchState& watch();

}  // namespace corvel::boss_tracker::internal
