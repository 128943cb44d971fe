#pragma once
// Chat and team: private-message replies, the rotating broadcasts and the team-add phrase.
//
//   if (config::get_bool("auto_reply", true)) chat::enable_auto_reply();
//
// Not built yet: chat/standin.cpp arms nothing.
#include <optional>
#include <string>

namespace corvel::chat {

// Arms replies to private messages (text from auto_reply_text, own name from char_name unless given),
// replacing the earlier handler.
void enable_auto_reply(const std::optional<std::string>& reply_text = std::nullopt,
                       const std::optional<std::string>& own_name = std::nullopt);
// Starts the rotating broadcasts of broadcast_messages on corvel-gang-recruit unless it runs.
void enable_gang_recruit(std::optional<double> interval_min = std::nullopt);
// Arms the team-add handler for the private-message phrase team_add_phrase.
void enable_team_add();

}  // namespace corvel::chat
