#pragma once
// Team invitations and team creation from a farm script, by keys and the game's answers; the
// outcome is spoken, nothing is logged, and an abort inside a wait passes to the caller.
//
//   if (!package::auto_accept_team(60)) ...   // Enter on the next "invites you to join"
//   package::create_team("Wolves");           // Action menu -> "Create a team" -> the name
#include <string>

namespace corvel::package {

inline constexpr double TEAM_INVITE_WAIT = 30.0;
inline constexpr const char* DEFAULT_TEAM_NAME = "botteam";

// Waits up to timeout seconds (0: no bound) for an invitation and accepts it with Enter.
bool auto_accept_team(double timeout = TEAM_INVITE_WAIT);
// Creates a team named team_name (empty: the setting team_name, "botteam" when absent); true once
// the game announced it.
bool create_team(const std::string& team_name = "");

}  // namespace corvel::package
