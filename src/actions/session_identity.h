#pragma once
// Who is logged in: the character's name and id, read through the agent or from the character panel.
//
//   CharNameId who = actions::read_char_id_via_injector();   // asks the agent, presses nothing
//   if (!who.id) who = actions::read_char_identity();       // presses the panel key, listens
//
// Neither keeps what it read; neither logs nor speaks.
#include <optional>
#include <string>

namespace corvel::actions {

// Name first, then id (the agent link's CharacterId has the other order). (none, none): nothing
// read. A name without an id never occurs; an id without a name can come from the agent.
struct CharNameId {
    std::optional<std::string> name;
    std::optional<std::string> id;  // decimal digits, as text
    bool operator==(const CharNameId&) const = default;
};

// The head of the panel's summary line, "<name>,<id>;<class>;...": the comma before the digits and
// the semicolon after them set it apart from target and position lines.
inline constexpr const char* CHARINFO_PATTERN = R"(([^,;\s][^,;]*?)\s*,\s*(\d+)\s*;)";
inline constexpr const char* CHARINFO_KEY = "`";
inline constexpr int CHARINFO_ATTEMPTS = 4;
inline constexpr double CHARINFO_REPLY_WAIT = 0.7;
inline constexpr double CHARINFO_RECENT = 1.5;
inline constexpr double CHARINFO_CLOSE_WAIT = 0.2;
inline constexpr double TEAM_LOCK_WAIT = 8.0;

// Through the agent's whoami, bringing the link up first when it is not attached. (none, none) when
// the agent is unavailable, reports no player, or anything fails; never raises.
CharNameId read_char_id_via_injector();

// From the character panel: takes the team lock (at most 8 s, then goes on without it), the menu
// pause and the stat-query lock; presses the panel key up to four times, scanning every line heard
// since each press (then the last 1.5 s), another player's chat skipped; closes the panel with one
// Escape once it spoke (with no panel open Escape would open the game menu). (none, none) when no
// summary line was heard. Errors of the key press or the speech history pass to the caller, after
// the locks and the pause are given back.
CharNameId read_char_identity();

}  // namespace corvel::actions
