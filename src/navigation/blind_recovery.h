#pragma once
// A character that cannot be located: one unsticking attempt after repeated walks without position
// feedback, and the start-up probe that tells the user when positions never arrive.
//
//   blind_recovery();                         // the straight-line leg, each time it gives up blind
//   if (!verify_position_readable()) ...      // a farm script when it opens; the warning is spoken
#include <string_view>

namespace corvel::navigation {

inline constexpr std::string_view LOGIN_SCREEN_PATTERN =
    "input box|please enter|create account|return to login|connection error|last access:";
inline constexpr std::string_view PROBE_REPLY_PATTERN = R"((\d+);(\d+);([^;]+)$)";

// `_blind_recovery`: counts the abort; from the third in a row (gaps up to 60 s), at most every 30 s,
// while the game lives and no disconnect or login owns the client and no login screen was heard in the
// last 4 s: Escape twice, focus the game, press "e". Ordinary errors never reach the caller; the run's
// abort does.
void blind_recovery();
// Whether the game's position line reaches the system; false after the spoken warning.
bool verify_position_readable(int tries = 5, double settle = 45.0);

namespace detail {
struct BlindState {
    double last_abort_t = 0.0;
    int streak = 0;
    double last_recovery_t = 0.0;
};
BlindState blind_state();
void set_blind_state(const BlindState& s);
}  // namespace detail

}  // namespace corvel::navigation
