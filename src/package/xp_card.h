#pragma once
// The experience card: paused and resumed from its row of the character panel. A pause costs one
// minute of card time, so the automatic valve pauses only for interludes and never flaps.
//
//   package::xp_card_pause(3.0);        // true: paused now (or was); waits at most 3 s for query_lock
//   package::xp_card_auto_resume();     // every patrol turn: nothing to do costs two reads
//
// The card's state, the valve's lock and its two times are run control's (package/run_control.h).
// Log tag "xpcard".
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvel::package {

inline constexpr int XP_CARD_SCAN_STEPS = 20;
inline constexpr double XP_CARD_STEP = 0.3;
inline constexpr double XP_CARD_CONFIRM_WAIT = 4.0;
inline constexpr int XP_CARD_CONFIRM_STEPS = 10;
inline constexpr int XP_CARD_PAUSE_TRIES = 2;       // Enter on Confirm, the row read again, once more if it runs
inline constexpr double XP_CARD_PAUSE_GAP = 20.0;   // the valve's least gap before a pause

// ("paused" | "running", the row as spoken), or (none, "") when no card row came within max_steps
// presses of "s". The panel must be open on its summary line.
std::pair<std::optional<std::string>, std::string> scan_to_xp_card(int max_steps = XP_CARD_SCAN_STEPS);
// "7 hours 27 minutes 14 seconds" as the row says it, or "?".
std::string xp_card_remaining(std::string_view line);

// True when the card is paused now: found paused, or its row read again after Confirm says so (a
// Confirm the game did not take is tried once more). lock_timeout none waits for query_lock without limit.
bool xp_card_pause(std::optional<double> lock_timeout = std::nullopt);
// True when the card runs now. After a panel without a card row it stays away for 15 minutes.
bool xp_card_resume(std::optional<double> lock_timeout = std::nullopt);

// The valve: with use_xp_card on and the card not already as wanted, one flow at a time (a busy
// valve returns at once), a pause at most every 20 s; ordinary errors are dropped.
void xp_card_auto(bool running);
inline void xp_card_auto_pause() { xp_card_auto(false); }
inline void xp_card_auto_resume() { xp_card_auto(true); }

}  // namespace corvel::package
