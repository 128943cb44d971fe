#pragma once
// The process has one agent link, and a test that ran before may have left it started, attached to an
// agent that is gone. A fixture that talks to its own FakeAgent stops that link (and waits for its
// reader thread to end) before it starts the link on its agent's port: otherwise is_attached() may
// still answer for the old channel, and requests go to a closed socket while a manual clock runs the
// test's time out before the link has noticed.
#include <chrono>
#include <thread>

#include "agentlink/agentlink.h"
#include "agentlink/link_internal.h"

namespace corvel::testing {

inline void stop_link_and_wait() {
    agentlink::stop();
    for (int i = 0; i < 300 && agentlink::detail::events_reader_alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Starts the link afresh on the configured agent; true once it is attached.
inline bool start_link_fresh() {
    stop_link_and_wait();
    if (!agentlink::start()) return false;
    for (int i = 0; i < 500 && !agentlink::is_attached(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return agentlink::is_attached();
}

}  // namespace corvel::testing
