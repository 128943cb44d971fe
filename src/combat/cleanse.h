#pragma once
// The debuff cleanse as the health thread drives it: every stat reply goes to maybe_remove_debuff
// (flags.h); these are its parts.
//
//   combat::debuff_present("5230; 800; Debuff 2");          // true
//   combat::player_debuff_remove_key("tab2:x");             // "tab2:shift+x"
#include <string>
#include <string_view>

namespace corvel::combat {

// How long a cast waits for the clean stat line that confirms it. Past it the cast counts as failed:
// heals are no longer held back for it, and the debuff is looked at again once the cooldown is over.
inline constexpr double DEBUFF_CONFIRM_WAIT = 6.0;

// A debuff group with a count that is not zero ("Debuff 2", "debuff 010").
bool debuff_present(std::string_view text);
// Records one stat line (a debuff pending, or the confirmation of a cast); the same answer as
// debuff_present. Records nothing while no cleanse key is configured.
bool note_debuff_status(std::string_view text);
// The chord that aims the cleanse at the character: Shift added unless one is there.
std::string player_debuff_remove_key(std::string_view key);
// A cast awaits its confirmation.
bool debuff_confirm_pending();

}  // namespace corvel::combat
