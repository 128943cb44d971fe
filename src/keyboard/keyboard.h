#pragma once
// The system's only way to press keys and type text in the game.
//
//   keyboard::keypress("lctrl+v");                    // a combination, under the key lock
//   keyboard::keypress("v", "enemies");               // press until the game says "enemies"
//   keyboard::keydown("w"); ...; keyboard::keyup("w");  // a held key with auto-repeat
//   keyboard::paste_text("hello");                    // agent, clipboard, Unicode events
//   auto route = keyboard::type_digits(12, 0.04, "sendinput");
//
// Keys are named by the lower-case words of VK ("enter", "lctrl", "f5", "numpad3", punctuation by its
// character); "ctrl", "alt" and "shift" are the left-hand keys. Every single key event goes through
// press_vk, which tries the client's own key handler through the agent, then an injected key event,
// then SendInput (or, in background mode, an AWT event through the agent).
//
// Lock order: query_lock and typing_exclusive before key_lock(); key_lock() is re-entrant. Held keys
// and their repeaters never take key_lock().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hook.h"
#include "base/sync.h"
#include "shared_state/errands.h"

namespace corvel::keyboard {

// Installs keypress as the key press of speech's query. Idempotent; package::load() calls it.
void install_hooks();

// ---- key names and codes ------------------------------------------------------------------------

// The key-name table in its order (letters, digits, F1-F12, then the named keys); 103 names.
const std::vector<std::pair<std::string, int>>& vk_table();
// The code of an exact table name; nullopt when the table lacks it.
std::optional<int> vk_lookup(std::string_view name);
// The 15 codes whose events carry the extended-key flag, ascending.
const std::vector<int>& extended_keys();
// Windows code -> AWT code rows, ascending by Windows code.
const std::vector<std::pair<int, int>>& win32_to_awt();

// The code of a key name: lower-cased, then trimmed, then looked up. ValueError "Unknown key name:
// '<name as given>'. See corvel/keyboard for the full list." otherwise.
int vk(std::string_view key);
// MapVirtualKeyW(vk, 0), asked afresh every time; 0 for a key without a scan code.
unsigned vk_to_scan(int vk);
bool is_extended(int vk);
int to_awt_vk(int vk);

// Press timing in seconds: the hold of a key-down and the pause after a key-up.
void set_delay(long long down_ms, long long up_ms);
double delay_down();
double delay_up();
void set_delay_down(double seconds);
void set_delay_up(double seconds);

// ---- delivery routes ------------------------------------------------------------------------------

inline constexpr unsigned KEYEVENTF_KEYUP = 2;
inline constexpr unsigned KEYEVENTF_EXTENDEDKEY = 1;
inline constexpr unsigned INPUT_KEYBOARD = 1;
inline constexpr unsigned KEYEVENTF_UNICODE = 4;

// Background mode: route 3 goes to the agent and nothing reaches the operating system's input queue.
bool background_mode();
void set_background_mode(bool on);

// One key event by the first route that takes it; never reports a route's failure.
void press_vk(int vk, bool down);
// Route 1 alone: "taken", "passed" or nullopt (no usable answer). Never throws.
std::optional<std::string> send_via_game(int vk, bool down);
// Route 3 alone: a key-up when flags has KEYEVENTF_KEYUP.
void send(int vk, unsigned flags = 0);
// Key-ups owed to the game: a key-up that missed the agent's routes while the link was up (the
// client's key bindings ignore SendInput, so the key may still be down in the game). The next key
// event of the code that reaches the client settles it; press_vk sends what is owed as soon as the
// agent answers one of its events. Returns the codes sent now.
std::vector<int> flush_owed_key_ups();
std::vector<int> owed_key_ups();
// Every key-up goes by the door its key-down took (a key the handler took goes up at the handler
// even when a text field took the keyboard meanwhile). A key that went down by SendInput is held by
// the operating system, for every program, until a SendInput key-up of it: these are such keys.
std::vector<int> keys_down_at_the_os();
// A SendInput key-up of each of them (the stop, the relaunch, a fresh link). Returns the codes sent.
std::vector<int> let_go_at_the_os();
// While closed, press_vk drops every key-down (key-ups still go): the exit routine and the stop
// close it so no new press begins while they let everything up. Every key route also drops the
// key-down of a thread a death or a relaunch overtook (detail::key_down_refused).
void close_key_downs(bool closed);
bool key_downs_closed();
// The refusal warning, at most once per 30 s.
void warn_send_failed(int vk);
double last_send_warn();
void set_last_send_warn(double t);

// ---- held keys -------------------------------------------------------------------------------------

inline constexpr double REPEAT_DELAY = 0.4;
inline constexpr double REPEAT_EVERY = 0.033;
const std::vector<std::string>& movement_keys();  // "w", "a", "s", "d"

// A held key may have several holders: the walk's leg holds its keys as the unnamed holder "", an
// escape walk under its own name. The key goes down with the first holder and comes up only when the
// last one lets go, so a leg letting go of its keys never lifts the same key another holder still
// walks on. keydown and keyup are the unnamed holder's.
void keydown(const std::string& key);
void keyup(const std::string& key);
void keydown_for(const std::string& holder, const std::string& key);
void keyup_for(const std::string& holder, const std::string& key);
// Tests: keydown and keyup go through these hooks; their fallbacks are the real bodies.
Hook<void(const std::string& key)>& keydown_hook();
Hook<void(const std::string& key)>& keyup_hook();
std::vector<std::string> held_keys();
// The unnamed holder's direction keys: a direction key a named holder still holds stays down (the
// unnamed hold of it is dropped) and is not listed.
std::vector<std::string> release_movement_keys();
// Tests: release_movement_keys goes through this hook; its fallback is the real body.
Hook<std::vector<std::string>()>& release_movement_keys_hook();
// Every held key, whoever holds it.
std::vector<std::string> release_all();
// The close of a run (its stop, the process's end): closes key-downs (close_key_downs) so no new
// press begins, lets every held key go (a fight's filler and other background holds included),
// waits at most `in_flight_wait` s for a combination another thread is pressing to let its keys up,
// and sends the owed key-ups. Key-downs stay closed until close_key_downs(false). Returns the names
// released, sorted.
std::vector<std::string> let_go_of_everything(double in_flight_wait);
inline constexpr double EXIT_PRESS_WAIT = 1.0;
// let_go_of_everything for the exit routine; from then on nothing goes down again.
std::vector<std::string> release_for_exit();

// The key-ups of a fresh link (the run's start, every reconnect of the agent): the game may still
// hold a key that an earlier run or an outage left down, so the four direction keys and every key
// of run_keys_hook (the run's configured combat and potion keys) go up, except the keys this
// process holds right now; then the owed key-ups. Returns the names sent, lower-cased.
std::vector<std::string> let_go_of_run_keys();
// The names of the keys a run presses besides the direction keys. Fallback: none.
Hook<std::vector<std::string>()>& run_keys_hook();

// ---- focus and text fields through the agent ------------------------------------------------------

std::string clear_stuck_modifiers();
bool submit_text();
std::string focus_state();
// Tests: submit_text and focus_state go through these hooks; their fallbacks are the real bodies.
Hook<bool()>& submit_text_hook();
Hook<std::string()>& focus_state_hook();

// ---- key presses -------------------------------------------------------------------------------

// The one re-entrant lock of key presses and text entry.
RLock& key_lock();

inline constexpr double NAVIGATE_WAIT = 0.5;
inline constexpr int NAVIGATE_ATTEMPTS = 50;

// Runs run control's abort pump (shared_state::check_abort) first, and before every attempt of a
// press that waits for navigate_to.
void keypress(std::string_view key_combo, const std::optional<std::string>& navigate_to = std::nullopt,
              std::optional<double> delay_down = std::nullopt, std::optional<double> delay_up = std::nullopt);
// The same press with the default delays, without the abort pump. Only for a caller that has just
// run check_abort itself and holds query_lock: a pump that parks inside the press would park with
// the lock.
void keypress_unpumped(std::string_view key_combo);
// Tests: keypress and keypress_unpumped go through these hooks; their fallbacks are the real bodies.
using KeypressSignature = void(std::string_view key_combo, const std::optional<std::string>& navigate_to,
                               std::optional<double> delay_down, std::optional<double> delay_up);
Hook<KeypressSignature>& keypress_hook();
Hook<void(std::string_view key_combo)>& keypress_unpumped_hook();
// The codes of a combination in the order written (lower-cased, split at "+", each piece trimmed).
std::vector<int> combo_codes(std::string_view key_combo);

// ---- text and digit entry ------------------------------------------------------------------------

const std::vector<std::string>& typing_routes();  // "sendinput", "awt", "handler"

// The digits 0-9 of a value's text form, in order (a digit of another script counts as its value;
// everything else is dropped).
std::string digit_string(std::string_view value);

void paste_text(std::string_view text);
// Tests: paste_text goes through this hook; its fallback is the real body.
Hook<void(std::string_view text)>& paste_text_hook();
std::string type_digits(std::string_view value, double char_delay = 0.04,
                        const std::optional<std::string>& route = std::nullopt);
bool type_digits_sendinput(std::string_view value, double char_delay = 0.04);
// Tests: type_digits goes through this hook; its fallback is the real body.
Hook<std::string(std::string_view value, double char_delay, const std::optional<std::string>& route)>&
type_digits_hook();
void send_raw(int vk, unsigned flags = 0);
bool game_in_front(bool bring = true);
void type_digits_to_hwnd(std::string_view value, double char_delay = 0.04);
void type_unicode(std::string_view text, double char_delay = 0.05);
void type_string(std::string_view text, double char_delay = 0.05);
bool input_backend_ready();

// ---- quantity dialogs ----------------------------------------------------------------------------

bool submit_quantity(const std::optional<std::string>& route = std::nullopt);
void escape_quantity();
// Tests: submit_quantity and escape_quantity go through these hooks; their fallbacks are the real bodies.
Hook<bool(const std::optional<std::string>& route)>& submit_quantity_hook();
Hook<void()>& escape_quantity_hook();

namespace detail {
// Live repeater threads by key name (tests and diagnosis).
std::vector<std::string> repeating_keys();
// Tests: keydown holds keys again after release_for_exit.
void reopen_after_exit_release();
// Tests: forgets every owed key-up (they were owed to a practice world that is gone), and the doors
// and the keys at the operating system of a fake desktop that is gone.
void forget_owed_key_ups();
// press_vk past the close of key-downs: for a hold that was recorded before the close, whose
// key-up the close's release sends after it.
// The door a key event went through: the client's handler (route 1), the client's focus owner
// (route 2), the agent's AWT event (route 3 in background mode) or SendInput (route 3); lost when
// none took it. As a constraint: lost lets every route try, handler only route 1, focus_owner and
// agent_event only the agent's routes, os only SendInput.
enum class KeyDoor { lost, handler, focus_owner, agent_event, os };
KeyDoor press_vk_admitted(int vk, bool down, KeyDoor only = KeyDoor::lost);
// press_vk on behalf of `who` (a held key's repeats go on the holder's behalf, by its first door).
KeyDoor press_vk_as(const shared_state::KeySource& who, int vk, bool down, KeyDoor only = KeyDoor::lost);
// A key-down `who` may not press now (shared_state::key_down_refusal), logged once per errand.
bool key_down_refused(const shared_state::KeySource& who, int vk);
bool key_down_refused_here(int vk);
}  // namespace detail

}  // namespace corvel::keyboard
