#pragma once
// The login walk: brings a started or relaunched client from its login screen (or its "Connection
// error" dialog), through character select, into the world. It sees the screen only as the lines the
// game speaks and takes the last one said since its own last key, however late, for what has the
// focus (each key's row read through the list walker); it presses only "w", "s", "enter" on the two
// screens and "down", "up", "tab", "enter" in the dialog, every one through a guard that refuses a
// key that would reach another program, Enter on a row that changes the language, the server or the
// account or quits, and a letter while a text box has the focus. It never types.
// Then it proves the world, respawns a character that logged in dead, and sets the combat modes.
//
//   switch (actions::login_to_game()) {               // the menu pause around this walk
//   case actions::LoginResult::no_login_needed: ...    // in the world already, nothing pressed
//
// Every log line goes under the tag "login".
#include <string>

#include "actions/menu_pause_ops.h"

namespace corvel::session {

// What the walk answers in the script API when the character was in the world already.
inline constexpr const char* NO_LOGIN_NEEDED = "no-login-needed";
inline constexpr double LOGIN_TIMEOUT = 45.0;

// The screen's lines, searched with case folding.
inline constexpr const char* CHAR_ROW = ";.*last access:.*delete character";
inline constexpr const char* IN_TEXTBOX = R"(input box|please enter|edit\b)";
// A text box line older than this no longer says a box has the focus: a shop's quantity prompt of an
// hour ago must not make the login refuse every key.
inline constexpr double TEXTBOX_LINE_MAX_AGE = 30.0;
inline constexpr const char* DANGEROUS_ROW =
    R"(language\s*:|server\s*:|create account|create new character|change and retrieve|change bound email|^\s*exit\s*$)";
inline constexpr const char* CONN_DIALOG = R"(connection error|^\s*return to login\s*$)";
inline constexpr const char* RETURN_ROW = R"(^\s*return to login\s*$)";
inline constexpr const char* LOGIN_ROW = R"(^\s*log in\s*$)";
inline constexpr const char* CREATE_ROW = "create new character|create account";
inline constexpr const char* WORLD_LINE = R"(;\d{1,3};\d{1,3};[^;]+$)";
inline constexpr const char* DEAD_LOGIN_MENU = "select your respawn method|respawn back to the city";

// The walk without the menu pause (actions::login_to_game takes it): says "Logging back in.", owns
// the login flags (shared_state::login_in_progress and the walk's thread) for the whole call and
// gives them back on every way out, identifier first. game_disconnected is cleared on success and
// when no login was needed. Errors of the services it calls pass through after the flags are back.
actions::LoginResult login_to_game_unpaused(double timeout = LOGIN_TIMEOUT);

namespace detail {
// The walk's key guard on its own: presses `key` and returns true, or logs why not and returns false.
bool login_key_guard(const std::string& key);
}  // namespace detail

}  // namespace corvel::session
