#pragma once
// Routine status chatter and the game-speech mute.
//
//   for (const auto& u : speech::utterances_since(mark))
//       if (!speech::is_pollution(u.text)) consider(u.text);   // skip "71818; 71818", buff timers...
//   speech::set_muted(true);   // the user stops hearing the game; the bot still hears every line
//
// The mute state lives in the agent; nothing here keeps a copy. None of these throws.
#include <memory>
#include <string_view>
#include <vector>

#include "base/regex.h"

namespace corvel::speech {

// The seven patterns of routine status lines, in order (HP/MP replies, number fields, buff timers,
// the tail of the spoken position line, distances).
const std::vector<std::shared_ptr<const Regex>>& pollution_patterns();

// True for an empty or blank line and for a line one of the patterns is found in (searched in the
// text exactly as given, not trimmed).
bool is_pollution(std::string_view text);

inline constexpr double MUTE_TIMEOUT = 5.0;

// Sends `mute` ("1" / "0"); true when the agent confirmed with a non-empty payload.
bool set_muted(bool muted);
// True while the agent's speech statistics hold "muted=true" (any case).
bool is_muted();
// Mutes when the setting mute_game_speech is true; sends nothing otherwise.
void apply_mute_setting();

}  // namespace corvel::speech
