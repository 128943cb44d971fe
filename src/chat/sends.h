#pragma once
// The guarded chat sends and the channel selection. A send reserves the chat, pauses the background
// threads and the patrol's walking, takes the typing and query locks, types, proves or refuses the
// result, and gives everything back in reverse order on every way out (ScriptExit included).
//
//   if (chat::select_private_chat_channel()) ...   // Delete until the game names the channel
//   chat::do_auto_reply("Ann");                     // thread corvel-auto-reply
//   if (!chat::send_broadcast("WTB wolves")) retry_later();
//
// Lock order: auto_reply_lock, typing_exclusive, query_lock. The reply enters the menu pause before
// typing_exclusive, the broadcast after it.
#include <string>
#include <string_view>

#include "base/hook.h"

namespace corvel::chat {

inline constexpr int CHANNEL_PRESSES = 12;
inline constexpr double CHANNEL_SETTLE = 0.25;
inline constexpr const char* PRIVATE_CHANNEL = "Private chat";
inline constexpr const char* PUBLIC_CHANNEL = "Public chat";
inline constexpr const char* CHAT_BOX_KEY = "\\";
inline constexpr double QUIET_AT_START = 30.0;
inline constexpr double QUIET_AT_END = 5.0;
// A reply waits for a running repair to end (it drives the repair menu) as long as a repair may take;
// one still running after that keeps its menu, and the reply is skipped.
inline constexpr double REPAIR_WAIT = 600.0;
inline constexpr double REPAIR_POLL = 0.5;
inline constexpr double TYPING_WAIT = 10.0;
inline constexpr double BROADCAST_RESERVE_WAIT = 5.0;
inline constexpr double THROTTLE_LOOKBACK = 1.2;
inline constexpr const char* THROTTLE_PATTERN = "sent too fast|failed to submit";
inline constexpr int CLOSE_BOX_ESCAPES = 3;

// Presses Delete until a line heard after the press, stripped and lower-cased, equals the wanted
// channel name; false after max_presses presses. Takes no lock (callers hold query_lock).
bool select_chat_channel(std::string_view channel_name, int max_presses = CHANNEL_PRESSES);
bool select_private_chat_channel(int max_presses = CHANNEL_PRESSES);

// The private reply send: pastes auto_reply_text() for the most recent private-chat user.
void do_auto_reply(const std::string& sender);
// The public broadcast send, one attempt: true when sent, false when refused or failed.
bool send_broadcast(const std::string& text);
// Tests: the broadcaster's attempts go through this hook; its fallback is send_broadcast.
Hook<bool(const std::string& text)>& send_broadcast_hook();

// The quiet window: while the clock is below it, private messages are ignored.
double auto_reply_suppress_until();
void set_auto_reply_suppress_until(double t);

// A log line's quoted value: the text's first `limit` code points as Python's repr writes them.
std::string quoted_head(std::string_view text, long limit);

}  // namespace corvel::chat
