#pragma once
// Inside views of the agent link for tests and diagnosis; not for other modules.
#include <cstdint>
#include <functional>
#include <vector>

namespace corvel::agentlink::detail {

// Replaces the push reader's pause between connection attempts: receives each pause in seconds and
// returns when the "pause" is over. nullptr restores the real, interruptible wait.
using BackoffSleep = std::function<void(double seconds)>;
void set_backoff_sleep(BackoffSleep sleep);

// One entry per pooled request channel: whether it holds a connection right now.
std::vector<bool> pool_connected();

// Bumped by every start and stop; a push reader started under an older value never dispatches.
std::uint64_t generation();

// Whether a push reader of the current start is running.
bool events_reader_alive();

// Forgets every mark of the module's own log throttle and the time of the last re-attach try.
void reset_throttles();

}  // namespace corvel::agentlink::detail
