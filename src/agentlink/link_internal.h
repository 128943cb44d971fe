#pragma once
// Inside views of the agent link for tests and diagnosis; not for other modules.
#include <cstdint>
#include <functional>
#include <vector>

namespace corvel::agentlink::detail {

// Sees each of the push reader's pauses between connection attempts (the back-off, in seconds) and
// returns how many seconds to wait really (0: none); that wait still ends early when the link stops
// or a request gets through while the push channel is down. nullptr: the back-off is waited as is.
using BackoffSleep = std::function<double(double seconds)>;
void set_backoff_sleep(BackoffSleep sleep);

// One entry per pooled request channel: whether it holds a connection right now.
std::vector<bool> pool_connected();

// Bumped by every start and stop; a push reader started under an older value never dispatches.
std::uint64_t generation();

// Whether a push reader of the current start is running.
bool events_reader_alive();

// Forgets every mark of the module's own log throttle and the time of the last re-attach try.
void reset_throttles();

// Back at "no EVENT line ever arrived" (last_rx_age answers nullopt).
void forget_last_event_rx();

}  // namespace corvel::agentlink::detail
