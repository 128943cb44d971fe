#include "session/login_walk.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "actions/menus.h"
#include "actions/row_walk.h"
#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "session/respawn_dialog.h"
#include "session/waits.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "speech/filter.h"
#include "window/window.h"

namespace corvel::session {

namespace {

using actions::LoginResult;
using detail::pause_for;

// The screen's patterns, compiled once.
struct Patterns {
    Regex char_row{CHAR_ROW, Regex::IGNORECASE};
    Regex in_textbox{IN_TEXTBOX, Regex::IGNORECASE};
    Regex dangerous_row{DANGEROUS_ROW, Regex::IGNORECASE};
    Regex conn_dialog{CONN_DIALOG, Regex::IGNORECASE};
    Regex return_row{RETURN_ROW, Regex::IGNORECASE};
    Regex login_row{LOGIN_ROW, Regex::IGNORECASE};
    Regex create_row{CREATE_ROW, Regex::IGNORECASE};
    Regex world_line{WORLD_LINE, Regex::IGNORECASE};
    Regex dead_login_menu{DEAD_LOGIN_MENU, Regex::IGNORECASE};
};

const Patterns& pat() {
    static const Patterns& p = *new Patterns;
    return p;
}

constexpr int LOGIN_SCAN_TURNS = 24;
constexpr int CHAR_SCAN_TURNS = 25;
constexpr int REFUSALS_TO_GIVE_UP = 3;
// The character list's pace between keys: its rows are read no earlier.
constexpr double CHAR_STEP = 0.35;
constexpr const char* DIALOG_KEYS[] = {"down", "up", "tab", "down", "up", "tab", "down", "up"};

std::string cut(std::string_view s, long n) { return text::cp_slice(s, 0, n); }
std::string lit(std::string_view s) { return text::repr(s); }

void log(const std::string& message, const logger::Speak& speak = {}) { logger::log("login", message, speak); }

// The lines of the last `within` seconds, oldest first; the last line alone when the history cannot
// be read.
std::vector<std::string> lines(double within) {
    try {
        return speech::recent_speech(within);
    } catch (const std::exception&) {
        return {speech::last_spoken()};
    }
}

// What has the focus now: the newest line; a line heard a few seconds ago no longer says.
std::string newest(double within = 2.5) {
    const std::vector<std::string> l = lines(within);
    return l.empty() ? std::string() : l.back();
}

// The newest line of the last `within` seconds the pattern is found in: proof of progress only.
std::optional<std::string> saw(const Regex& pattern, double within = 3.0) {
    const std::vector<std::string> l = lines(within);
    for (auto it = l.rbegin(); it != l.rend(); ++it)
        if (pattern.search(*it)) return *it;
    return std::nullopt;
}

bool game_is_front(bool refocus = true) {
    try {
        if (window::is_game_focused()) return true;
    } catch (const std::exception&) {
        return true;  // the question failing must not stop a login
    }
    bool closed_any = false;
    try {
        const std::vector<std::string> closed = window::close_screen_reader_dialogs();
        if (!closed.empty()) {
            closed_any = true;
            log("closed a screen-reader dialog that was covering the game: " + lit(cut(closed.front(), 50)));
        }
    } catch (const std::exception&) {
        // Nothing was closed; the foreground answer below decides.
    }
    if (closed_any) pause_for(0.4);
    if (!refocus) return false;
    try {
        window::focus_game(std::nullopt, 2, 0.3);
    } catch (const std::exception&) {
        // The answer below tells whether it came forward.
    }
    pause_for(0.4);
    try {
        return window::is_game_focused();
    } catch (const std::exception&) {
        return true;
    }
}

// `row` is the row the caller judges focused; `pressed_at`, when given, takes the time just before
// the key: the game may answer it at once.
bool nav(const std::string& key, const std::string& row, double* pressed_at = nullptr) {
    bool attached = false;
    try {
        attached = agentlink::ensure_attached();
    } catch (const std::exception&) {
        attached = false;
    }
    // Through the agent the keys reach the client whatever is in front; without it they go to the
    // foreground window.
    if (!attached && !game_is_front()) {
        log("refusing to press " + lit(key) +
            " \u2014 the game is not the foreground window and the in-game agent is not attached, so the key "
            "would go to whatever is");
        return false;
    }
    if (key == "enter" && pat().dangerous_row.search(row)) {
        log("refusing to press enter on " + lit(cut(text::strip(row), 40)) +
            " \u2014 that row changes the language / account / quits");
        return false;
    }
    // A letter in a focused text box overwrites the account name the game remembers. The box keeps
    // the focus until a move announces another row, so its line counts while it is the newest of the
    // screen's recent lines; one older than that was another screen's (a shop's prompt, an old client's).
    if ((key == "w" || key == "s") &&
        (pat().in_textbox.search(row) || pat().in_textbox.search(newest(TEXTBOX_LINE_MAX_AGE)))) {
        log("refusing to press " + lit(key) + " on " + lit(cut(text::strip(row), 40)) +
            " \u2014 a text box has the focus, and the letter would be typed into it");
        return false;
    }
    if (pressed_at) *pressed_at = clock::monotonic();
    keyboard::keypress(key);
    return true;
}

class LoginWalk {
public:
    explicit LoginWalk(double deadline) : deadline_(deadline) {}

    LoginResult run();

private:
    bool past_deadline() const { return clock::monotonic() >= deadline_; }

    bool on_login_row() const { return pat().login_row.search(focus()).has_value(); }

    // The guard, judging the focused row; a key it lets through is read as a list's key: no earlier
    // than `pause`, and then its row waited for up to the walker's wait from the press. Nothing is
    // waited for after a refusal.
    bool press(const std::string& key, double pause);
    // Enter on a character: the list goes, and the world's first line (read by the world proof) is
    // no row of it, so nothing is waited for.
    bool enter_the_world();
    std::vector<speech::Utterance> heard_since_key() const;
    std::string focus() const;
    std::optional<std::string> focused_row() const;
    bool wanted_row_heard_since(double since, const std::string& wanted) const;

    bool clear_connection_dialog();
    static bool in_world_by_memory();
    std::optional<LoginResult> already_in_world();
    std::optional<LoginResult> login_row_scan();
    std::optional<LoginResult> character_list_scan();
    bool pick_the_focused_row();
    bool prove_the_world();
    void respawn_from_login();
    void set_combat_modes();

    double deadline_;
    // Each key's row is the row said after that key, however late: one said after the walk's own
    // pause is still this key's, never the next one's.
    actions::RowWalk rows_{{.sleep = 0.0, .row_wait = actions::ROW_WAIT}};
    bool pressed_any_ = false;
    // A line spoken before the walk began says nothing about this screen.
    double last_key_at_ = clock::monotonic();
    bool picked_ = false;
    bool rows_seen_ = false;
};

bool LoginWalk::press(const std::string& key, double pause) {
    double pressed = 0.0;
    if (!nav(key, focus(), &pressed)) return false;
    last_key_at_ = pressed;
    pressed_any_ = true;
    pause_for(pause);  // the screen's pace, in slices of the abort pump
    rows_.rows_after(pressed);
    return true;
}

bool LoginWalk::enter_the_world() {
    if (!nav("enter", focus(), &last_key_at_)) return false;
    pressed_any_ = true;
    return true;
}

std::vector<speech::Utterance> LoginWalk::heard_since_key() const {
    try {
        return speech::utterances_since(last_key_at_);
    } catch (const std::exception&) {
        const std::string last = speech::last_spoken();
        if (last.empty() || speech::last_dispatch_time() <= last_key_at_) return {};
        return {speech::Utterance{last, speech::last_dispatch_time()}};
    }
}

// Where the cursor is: the last line heard since the walk's last key, whatever its age (a screen speaks
// a row once when the cursor reaches it and then waits in silence); before its first key, the newest.
std::string LoginWalk::focus() const {
    if (!pressed_any_) return newest(1.5);
    const std::vector<speech::Utterance> heard = heard_since_key();
    for (auto it = heard.rbegin(); it != heard.rend(); ++it)
        if (!speech::is_pollution(it->text)) return it->text;
    return {};
}

// The list's focused row: the last row (a character's or a create row) heard since the last key,
// whatever its age.
std::optional<std::string> LoginWalk::focused_row() const {
    const std::vector<speech::Utterance> heard = heard_since_key();
    for (auto it = heard.rbegin(); it != heard.rend(); ++it)
        if (pat().char_row.search(it->text) || pat().create_row.search(it->text)) return it->text;
    return std::nullopt;
}

bool LoginWalk::wanted_row_heard_since(double since, const std::string& wanted) const {
    for (const speech::Utterance& u : speech::utterances_since(since))
        if (pat().char_row.search(u.text) && text::lower(u.text).find(wanted) != std::string::npos) return true;
    return false;
}

bool LoginWalk::clear_connection_dialog() {
    press("w", 0.5);  // makes the screen say where the focus is
    if (!saw(pat().conn_dialog, 6.0)) return false;
    log("the game is sitting on the 'Connection error' dialog \u2014 choosing 'Return to login'");
    for (const char* key : DIALOG_KEYS) {
        if (past_deadline()) break;
        if (pat().return_row.search(focus())) {
            if (!press("enter", 0.0)) return false;
            log("pressed 'Return to login' \u2014 the login screen should be up now");
            pause_for(2.0);
            return true;
        }
        if (!press(key, 0.45)) break;
    }
    log("could not put the selection on 'Return to login' \u2014 leaving the dialog alone rather than pressing the "
        "only other button, which quits the game");
    return false;
}

bool LoginWalk::in_world_by_memory() {
    try {
        if (!agentlink::is_attached()) return false;
        const std::optional<wire::WorldPos> pos = agentlink::rpc_playerpos();
        if (!pos || (pos->wx == 0 && pos->wy == 0)) return false;  // (0, 0) is no loaded map
        const std::optional<long long> hp = agentlink::rpc_playerhp();
        if (hp && *hp <= 0) return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<LoginResult> LoginWalk::already_in_world() {
    try {
        if (!agentlink::is_attached()) return std::nullopt;
        const std::optional<wire::WorldPos> pos = agentlink::rpc_playerpos();
        if (!pos || (pos->wx == 0 && pos->wy == 0)) return std::nullopt;
        log("already in the world (position " + std::to_string(pos->wx) + "," + std::to_string(pos->wy) +
            ") \u2014 no login needed, not pressing anything");
        shared_state::game_disconnected.clear();
        return LoginResult::no_login_needed;
    } catch (const std::exception&) {
        return std::nullopt;  // the walk finds out for itself
    }
}

std::optional<LoginResult> LoginWalk::login_row_scan() {
    int refused = 0;
    for (int turn = 0; turn < LOGIN_SCAN_TURNS; ++turn) {
        if (past_deadline()) break;
        if (saw(pat().char_row, 3.0)) break;  // the character list is up
        if (on_login_row()) {
            if (!press("enter", 1.4)) pause_for(1.4);
            continue;
        }
        if (press("s", 0.4)) {
            refused = 0;
            continue;
        }
        if (++refused >= REFUSALS_TO_GIVE_UP) {
            log("giving up on the login walk. The last thing the screen said was " +
                lit(cut(text::strip(newest(4.0)), 60)) +
                ", and the last three key presses were refused \u2014 see the [login] lines just above for which "
                "rule refused them; that is the real reason, not necessarily the foreground.");
            log("the game will not come to the foreground \u2014 abandoning this login attempt instead of pressing "
                "keys into another window");
            return LoginResult::failed;
        }
        pause_for(0.4);
    }
    return std::nullopt;
}

std::optional<LoginResult> LoginWalk::character_list_scan() {
    const std::string wanted = text::lower(text::strip(config::get("char_name", "")));
    const double scan_from = last_key_at_;  // the key that opened the list, or the walk's start
    for (int turn = 0; turn < CHAR_SCAN_TURNS; ++turn) {
        if (past_deadline()) break;
        if (const std::optional<std::string> row = focused_row()) {
            const bool character = pat().char_row.search(*row).has_value();
            if (character) rows_seen_ = true;
            if (character && (wanted.empty() || text::lower(*row).find(wanted) != std::string::npos)) {
                enter_the_world();
                picked_ = true;
                log("selected character from row: " + lit(cut(*row, 60)));
                break;
            }
            if (!character) {
                log("the cursor has moved onto 'create new character' \u2014 stepping back UP instead of pressing "
                    "Enter there");
                if (!press("w", CHAR_STEP)) pause_for(CHAR_STEP);
            } else if (wanted_row_heard_since(scan_from, wanted)) {
                log("the cursor went past " + lit(wanted) + "'s row \u2014 walking back up to it");
                if (!press("w", CHAR_STEP)) break;
            } else if (!press("s", CHAR_STEP)) {
                break;
            }
            continue;
        }
        // The walker has waited for the last key's row: none came, or it was no row of the list.
        const std::string focused = focus();
        if (pat().in_textbox.search(focused)) {
            log("character list not up and a text box has focus \u2014 stopping instead of typing into it");
            break;
        }
        if (!rows_seen_ && pat().return_row.search(focused)) {
            log("this is the 'Connection error' dialog and the selection is on 'Return to login' \u2014 pressing "
                "it instead of scrolling past the way out");
            if (press("enter", 2.0)) {
                log("dialog answered \u2014 ending this attempt so the next one starts from the login screen");
                return LoginResult::failed;
            }
        }
        if (!rows_seen_)
            logger::log_every("login",
                              "passing over " + lit(cut(text::strip(focused), 40)) +
                                  " \u2014 scrolling on to find the character row",
                              "login.scrollpast", 5.0);
        // No row answered the last key: step on, back up towards a wanted row heard already.
        if (!press(wanted_row_heard_since(scan_from, wanted) ? "w" : "s", CHAR_STEP)) {
            if (rows_seen_) break;
            pause_for(CHAR_STEP);
        }
    }
    return std::nullopt;
}

// No row of the wanted character: Enter on the focused row only when it is a character row.
bool LoginWalk::pick_the_focused_row() {
    const std::string name = text::lower(text::strip(config::get("char_name", "")));
    std::optional<std::string> row;
    for (int read = 0; read < 3; ++read) {
        row = focused_row();
        if (row && pat().char_row.search(*row)) break;
        pause_for(0.6);
    }
    if (!row || !pat().char_row.search(*row)) {
        log("character " + lit(name) + " not matched AND the focused row cannot be read as a character row (" +
            lit(cut(text::strip(row.value_or(newest(1.5))), 40)) +
            ") \u2014 refusing the blind Enter; manual login may be needed");
        return false;
    }
    log("character " + lit(name) + " not matched in the list \u2014 pressing Enter on the current selection");
    enter_the_world();
    return true;
}

void LoginWalk::respawn_from_login() {
    log("logged in DEAD \u2014 the respawn menu is up; respawning back to the city",
        {.also_speak = true, .speak_text = "Logged in dead. Respawning."});
    try {
        const std::string entry = text::strip(config::get("respawn_menu_option", "Respawn back to the City"));
        if (actions::menu_search(entry, "s", 50, "enter")) {
            pause_for(0.8);
            confirm_respawn_dialog();  // the world wait below decides
        }
    } catch (const std::exception&) {
        log("respawn-from-login failed (" + describe_current().printable + ")");
    }
}

bool LoginWalk::prove_the_world() {
    if (detail::wait_line(pat().world_line, 30.0, 2.0)) return true;
    if (in_world_by_memory()) {
        log("logged in \u2014 the game reports a real position, so the world is up (the screen reader had not caught "
            "up yet)");
        return true;
    }
    if (saw(pat().dead_login_menu, 30.0)) {
        respawn_from_login();
        if (detail::wait_line(pat().world_line, 45.0, 2.0)) return true;
        if (in_world_by_memory()) return true;
    }
    log("world-load line not seen after login, and the game reports no position either \u2014 not in the world");
    return false;
}

void LoginWalk::set_combat_modes() {
    pause_for(1.0);
    for (int i = 0; i < 10; ++i) {
        keyboard::keypress("v");
        pause_for(0.2);
        if (text::lower(speech::last_spoken()).find("enemies") != std::string::npos) break;
    }
    for (int i = 0; i < 10; ++i) {
        keyboard::keypress("b");
        pause_for(0.2);
        if (text::lower(speech::last_spoken()).find("pacifist mode with counterattack") != std::string::npos) break;
    }
}

LoginResult LoginWalk::run() {
    // 1: the foreground
    bool attached = false;
    try {
        attached = agentlink::is_attached();
    } catch (const std::exception&) {
        attached = false;
    }
    if (!attached && !game_is_front()) {
        try {
            window::focus_game(std::nullopt, 3, 0.5);
        } catch (const std::exception&) {
            // The check just below says how it went.
        }
    }
    if (!game_is_front(false))
        log("the game is not the active window and would not come forward \u2014 going ahead anyway. Keys reach the "
            "client through the in-game agent, which does not need the window to be in front.");

    // 2-4
    if (auto r = already_in_world()) return *r;
    clear_connection_dialog();
    if (!on_login_row() && !saw(pat().char_row, 3.0)) {
        log("nothing heard from the login screen yet \u2014 nudging once to make it announce where focus is");
        press("s", 0.6);
    }

    // 5-9: login row, character list, fallback pick
    if (auto r = login_row_scan()) return *r;
    if (!saw(pat().char_row, 3.0)) log("could not reach the character list from the login screen");
    pause_for(0.6);
    if (auto r = character_list_scan()) return *r;
    if (!picked_) {
        if (!rows_seen_) {
            log("no character row was ever announced \u2014 not pressing Enter blind (the screen is not the character "
                "list)");
            return LoginResult::failed;
        }
        if (!pick_the_focused_row()) return LoginResult::failed;
    }
    pause_for(0.6);

    // 11-15
    if (!prove_the_world()) return LoginResult::failed;
    set_combat_modes();
    log("login complete; world loaded", {.also_speak = true, .speak_text = "Logged back in."});
    shared_state::game_disconnected.clear();
    return LoginResult::logged_in;
}

}  // namespace

namespace detail {
bool login_key_guard(const std::string& key) { return nav(key, newest(1.5)); }
}  // namespace detail

LoginResult login_to_game_unpaused(double timeout) {
    speak::speak("Logging back in.");
    const double deadline = clock::monotonic() + timeout;
    shared_state::login_in_progress.set();
    shared_state::set_login_thread_ident(shared_state::current_thread_ident());
    struct Owner {
        ~Owner() {
            shared_state::set_login_thread_ident(std::nullopt);
            shared_state::login_in_progress.clear();
        }
    } owner;
    return LoginWalk(deadline).run();
}

}  // namespace corvel::session
