// Until chat and team exist: no reply, no broadcast, no team-add handler is armed.
#include "chat/chat.h"

namespace corvel::chat {

void enable_auto_reply(const std::optional<std::string>&, const std::optional<std::string>&) {}
void enable_gang_recruit(std::optional<double>) {}
void enable_team_add() {}

}  // namespace corvel::chat
