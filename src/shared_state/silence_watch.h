#pragma once
// The record each read-silence detector keeps for its lifetime (the process watcher's freeze check,
// the health thread's hard-freeze detector, the patrol's no-progress watchdog) and hands to process
// supervision's outage test and hold reset. Only its owning thread touches it. Every field is
// optional: an absent one reads as its default. The outage's own clock is not in here: process
// supervision keeps one for all three detectors, so an outage is held whichever sees it first.
#include <optional>

namespace corvel::shared_state {

struct SilenceWatchState {
    std::optional<long long> hits;                // consecutive checks that found the game frozen
    std::optional<long long> login_tries;         // in-place logins spent on this silence (0..3)
    std::optional<bool> offline_while_latched;    // the internet was down while the manual-login latch held
    std::optional<double> pause_since;            // monotonic s: the current menu pause was first seen
    std::optional<double> pause_log_t;            // the stuck-menu warning was last given
    std::optional<double> unfocused_since;        // the game window was first seen without the focus
    std::optional<bool> unfocused_logged;         // the unfocused line was written in this spell
    std::optional<double> reader_down_since;      // the agent link was first seen detached in this spell
    std::optional<double> never_seen_since;       // the check first ran with no game signal recorded
    std::optional<double> cool_log_t;             // the kill-cooldown line was last written

    bool operator==(const SilenceWatchState&) const = default;
};

}  // namespace corvel::shared_state
