#pragma once
// The game's window among the desktop's windows, and the desktop questions around it: focus, hung or
// responsive, a locked session, dialogs that steal the foreground, battery state, window class and
// dialog text. Everything is read afresh from the platform on every call; nothing here keeps state
// except the lock detector's smoothing.
//
//   if (!window::is_game_focused()) window::focus_game(std::nullopt, 3, 0.3);
//   if (auto hung = window::is_game_hung(); hung && *hung) relaunch();
//   if (window::session_locked()) wait_instead();
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.h"
#include "platform/platform.h"

namespace corvel::window {

using platform::Hwnd;
using platform::Pid;

// ---- the game window ------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 3> GAME_TITLE_HINTS = {"vellmark", "vell mark", "vell-mark"};
inline constexpr unsigned WM_NULL = 0;
inline constexpr unsigned SMTO_ABORTIFHUNG = 2;
inline constexpr std::uint32_t PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr std::uint32_t STILL_ACTIVE = 259;
inline constexpr int SW_RESTORE = 9;

struct ListedWindow {
    Hwnd hwnd = 0;
    std::string title;
    bool operator==(const ListedWindow&) const = default;
};

using Hint = std::optional<std::string>;  // none or "" : GAME_TITLE_HINTS

Hwnd find_game_window(const Hint& title_hint = std::nullopt);
// Brings the game window to the front (up to `retries` looks for it, `retry_delay` apart); true when
// it is focused. Answers through focus_game_hook() (fallback: the body), so a test replaces it here.
Hook<bool(const Hint& title_hint, int retries, double retry_delay)>& focus_game_hook();
inline bool focus_game(const Hint& title_hint = std::nullopt, int retries = 10, double retry_delay = 1.0) {
    return focus_game_hook()(title_hint, retries, retry_delay);
}
bool is_game_focused(const Hint& title_hint = std::nullopt);
bool is_game_running(const Hint& title_hint = std::nullopt);
// Whether the game client runs, for every module that asks (navigation's blind recovery, the health
// thread, process supervision, run control). Process supervision answers once it loads: the window,
// or else the remembered game process. Fallback: the window alone (is_game_running), so a closed
// client never reads as alive because nobody above has answered yet.
Hook<bool()>& game_process_alive_hook();
inline bool game_process_alive() { return game_process_alive_hook()(); }
// RuntimeError "Game window not found. Make sure Vellmark is running." when there is none.
Hwnd get_game_hwnd(const Hint& title_hint = std::nullopt);
// true hung, false responsive, nullopt when it cannot tell.
std::optional<bool> is_game_hung(const Hint& title_hint = std::nullopt, int timeout_ms = 2000);
std::string describe_foreground();
Pid window_pid(Hwnd hwnd);
bool pid_alive(long long pid);
// Visible top-level windows that have a title, in Windows' order.
std::vector<ListedWindow> enum_windows();
bool is_ghost(Hwnd hwnd, std::string_view title);
// Whether a title names the game under these hints: contains a hint and no "bot".
bool title_matches(std::string_view title, const Hint& title_hint = std::nullopt);

// ---- session lock ---------------------------------------------------------------------------------

inline constexpr double LOCK_STICKY_SEC = 60.0;
inline constexpr double LOCK_CLEAR_SEC = 10.0;
inline constexpr std::uint32_t WTS_CURRENT_SESSION = 0xFFFFFFFFu;
inline constexpr int WTS_SESSION_INFO_EX = 25;
inline constexpr int WTS_SESSIONSTATE_LOCK = 0;
inline constexpr int WTS_SESSIONSTATE_UNLOCK = 1;
inline constexpr std::uint32_t DESKTOP_READOBJECTS = 0x0001;
inline constexpr int UOI_NAME = 2;
inline constexpr double LOCK_SPEECH_LOOKBACK = 20.0;

bool session_locked();
std::optional<bool> locked_raw();
bool locked_by_speech();

struct LockState {
    bool last = false;
    double since = 0.0;
    double clear_since = 0.0;  // 0: none
};
LockState lock_state();

// ---- dialogs that steal the foreground -------------------------------------------------------------

inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned BM_CLICK = 0x00F5;

const std::vector<std::string>& nags();
const std::vector<std::string>& dismiss_buttons();

std::vector<std::string> close_screen_reader_dialogs();
std::vector<std::string> close_system_nag_dialogs();
std::vector<std::string> close_hung_app_dialogs();
bool click_dismiss_button(Hwnd hwnd);
// The rank of a button label in dismiss_buttons() ("&" removed, trimmed, lower-cased; equal or
// beginning with the entry); nullopt when it names no dismiss button.
std::optional<int> dismiss_rank(std::string_view label);

// ---- battery ------------------------------------------------------------------------------------

std::optional<bool> on_battery();
std::optional<int> battery_percent();

// ---- window class and dialog text ------------------------------------------------------------

std::string window_class(Hwnd hwnd);
std::string dialog_text(Hwnd hwnd, int limit = 400);

namespace detail {
void reset_lock_state();
}  // namespace detail

}  // namespace corvel::window
