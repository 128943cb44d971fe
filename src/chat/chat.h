#pragma once
// Chat and team: the private-message auto-reply, the rotating public broadcasts, the pop-up menu
// closer, the team add on a whispered phrase and the team start-up check. The guarded chat sends
// behind them are chat/sends.h, the broadcaster's loop chat/broadcast.h, the team menu chat/team.h.
//
//   if (config::get_bool("auto_reply", true)) chat::enable_auto_reply();
//   chat::enable_auto_close_menus();      // one Escape per unexpected pop-up, at most every 5 s
//   chat::team_startup_check();           // says so when the character leads no team
//
// Every switch runs on the caller's thread and takes no lock of this module across a call out,
// except the handler registrations (speech's registry: leaf locks).
#include <optional>
#include <string>

namespace corvel::chat {

inline constexpr const char* DEFAULT_REPLY = "I am busy farming right now and will reply later.";
inline constexpr double AUTO_REPLY_COOLDOWN = 300.0;
inline constexpr const char* PRIVATE_MESSAGE_PATTERN = R"([Pp]rivate chat\s+(.+?)\s+says:)";

// Arms replies to private messages (text from auto_reply_text, own name from char_name unless given),
// replacing the earlier handler.
void enable_auto_reply(const std::optional<std::string>& reply_text = std::nullopt,
                       const std::optional<std::string>& own_name = std::nullopt);
// Removes the reply handler; texts, sender times and the quiet window stay.
void disable_auto_reply();
bool auto_reply_armed();
// The reply pasted, read at the moment of pasting; the own name (stripped, lower-cased).
std::string auto_reply_text();
void set_auto_reply_text(std::string text);
std::string auto_reply_own_name();
// When the reply handler last accepted a message of this sender (lower-cased key); 0.0: never.
double auto_reply_last(const std::string& sender);
// Tests: every sender's time forgotten.
void forget_auto_reply_senders();
// The private-message handler's decision on one spoken line that the pattern found: the sender to
// reply to (its time recorded), or none. The handler starts the reply thread for a sender.
std::optional<std::string> accept_private_message(const std::string& line, const std::string& sender);

// Starts the rotating broadcasts of broadcast_messages on corvel-gang-recruit unless it runs.
void enable_gang_recruit(std::optional<double> interval_min = std::nullopt);
// The run flag off: the broadcaster ends at its next check, within about 2 s.
void disable_gang_recruit();

// The pop-up menu closer: one handler, one Escape per pop-up at most every 5 s.
void enable_auto_close_menus();
void disable_auto_close_menus();
bool auto_close_menus_armed();
// When the closer last decided to press Escape; 0.0: never.
double last_auto_menu_esc();
void set_last_auto_menu_esc(double t);

// Arms the team-add handler for the private-message phrase team_add_phrase.
void enable_team_add();
void disable_team_add();
bool team_add_armed();

// Opens the action menu once, reads it, closes it, and warns by speech when no team exists.
void team_startup_check();

}  // namespace corvel::chat
