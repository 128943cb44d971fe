#include "stats/stats.h"

#include <atomic>

#include "patrol/neighbours.h"
#include "session_log/session_log.h"

namespace corvel::stats {

namespace {

// Set by the statistics' start once they are counted; nothing sets it yet.
std::atomic<bool> g_running{false};

}  // namespace

void stop() {
    // exchange: only one caller ends a run, however many stop at once.
    if (!g_running.exchange(false)) return;
}

bool running() { return g_running.load(); }

void install_hooks() {
    session_log::end_stats_hook().set([] { stop(); });
    patrol::neighbours::stats_kills_hook().set([] { return kills(); });
}

}  // namespace corvel::stats
