#pragma once
// The game's action menu as the team flows read it: the key that opens it, the newest menu line
// since a mark, stepping until a wanted line is spoken, and the test for a team line. The team flows
// hold actions::team_lock(), the menu pause and query_lock while they walk it.
//
//   const double mark = clock::monotonic();
//   keyboard::keypress(chat::team_menu_key());
//   std::string line = chat::team_menu_line(mark);
//   if (!chat::is_team_line(line)) line = chat::team_scroll_find("w", chat::is_team_line);
#include <functional>
#include <string>
#include <string_view>

namespace corvel::chat {

inline constexpr const char* DEFAULT_TEAM_MENU_KEY = "lctrl+enter";
inline constexpr double TEAM_STEP_SLEEP = 0.35;
inline constexpr int TEAM_REPEAT_LIMIT = 3;
inline constexpr double TEAM_CHECK_LOCK_WAIT = 5.0;
inline constexpr const char* TEAM_MENU_ANSWER = "Action menu|Create a team|apply to join|Enter the mall";

std::string team_menu_key();
void set_team_menu_key(std::string key);

// The last line spoken after the mark that is not routine status noise, stripped; "" when none.
std::string team_menu_line(double checkpoint);
// Presses nav_key until a non-empty line passes pred (the cursor stays on it); "" after max_steps
// presses, or once one line came back four times in a row (empty readings between do not count).
std::string team_scroll_find(std::string_view nav_key, const std::function<bool(const std::string&)>& pred,
                             int max_steps = 16);
// An action-menu team entry: "apply to join", "create a team", or both "invite" and "disband".
bool is_team_line(std::string_view line);
// An applicant row of this sender: the name alone, or followed by ";" or a blank (case ignored).
bool is_sender_line(std::string_view line, std::string_view sender);

// The team add's pieces, for tests: the trigger pattern of a phrase, the thread's body with its
// locks, the menu walk, the unverified private reply.
std::string team_trigger_pattern(std::string_view phrase);
void add_to_team(const std::string& sender);
void do_team_add(const std::string& sender);
void pm_reply_inline(const std::string& text);

}  // namespace corvel::chat
