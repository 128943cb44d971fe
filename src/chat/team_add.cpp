// The team add: a player who applied to the character's team whispers the phrase, and a thread
// agrees to the application through the action menu, or whispers back to apply first.
#include <memory>
#include <optional>
#include <mutex>
#include <string>

#include "actions/actions.h"
#include "actions/coordination.h"
#include "actions/session_state.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "chat/chat.h"
#include "chat/sends.h"
#include "chat/team.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"

namespace corvel::chat {

namespace {

constexpr double TEAM_ADD_TYPING_WAIT = 15.0;

struct TeamAddState {
    std::mutex m;  // leaf, except across speech's registry in the switches
    std::shared_ptr<const Regex> handler;
};

TeamAddState& team_add_state() {
    static TeamAddState& s = *new TeamAddState;  // the handler may still run during exit
    return s;
}

void team_log(const std::string& message, const logger::Speak& speak = {}) { logger::log("team", message, speak); }

std::string apply_reply() { return config::get("team_apply_reply", "apply first"); }

void back_out(int escapes) {
    for (int i = 0; i < escapes; ++i) {
        keyboard::keypress("esc");
        clock::sleep(0.25);
    }
}

void on_team_pm(const RegexMatch& m) {
    const std::string sender = text::strip(m.group_opt(1).value_or(""));
    if (sender.empty()) return;
    if (actions::death_recovery_running()) return;  // dropped, not queued
    threads::start_daemon("corvel-team-add", [sender] { add_to_team(sender); });
}

void remove_trigger_locked(TeamAddState& s) {
    if (!s.handler) return;
    speech::remove_handler(*s.handler);
    s.handler.reset();
}

}  // namespace

std::string team_trigger_pattern(std::string_view phrase) {
    return R"([Pp]rivate chat\s+(.+?)\s+says:\s*)" + regex_escape(phrase) + R"(\s*$)";
}

void enable_team_add() {
    const std::string phrase = text::strip(config::get("team_add_phrase", "add to farm"));
    auto& s = team_add_state();
    if (phrase.empty()) {
        {
            std::lock_guard g(s.m);
            remove_trigger_locked(s);
        }
        team_log("team_add_phrase is empty; team auto-add off");
        return;
    }
    const std::string key = text::strip(config::get("team_menu_key", DEFAULT_TEAM_MENU_KEY));
    set_team_menu_key(key.empty() ? DEFAULT_TEAM_MENU_KEY : key);
    {
        std::lock_guard g(s.m);
        remove_trigger_locked(s);
        s.handler = speech::add_handler(team_trigger_pattern(phrase), on_team_pm, Regex::IGNORECASE);
    }
    team_log("team auto-add ON (trigger phrase " + text::repr(phrase) + ")");
}

void disable_team_add() {
    auto& s = team_add_state();
    std::lock_guard g(s.m);
    remove_trigger_locked(s);
}

bool team_add_armed() {
    auto& s = team_add_state();
    std::lock_guard g(s.m);
    return s.handler != nullptr;
}

void add_to_team(const std::string& sender) {
    Lock& team = actions::team_lock();
    if (!team.acquire(false)) return;  // another team-menu flow runs: this request is dropped
    struct Release {
        Lock& team;
        bool typing_held = false;
        bool focus_was_set = false;
        bool query_held = false;
        std::optional<shared_state::BackgroundPause> pause;
        ~Release() {
            if (query_held) shared_state::query_lock.release();
            actions::set_nav_paused(false);
            if (focus_was_set) shared_state::suppress_focus_pause.set();
            pause.reset();
            if (typing_held) shared_state::typing_exclusive.release();
            team.release();
        }
    } release{team, false, false, false, std::nullopt};
    release.typing_held = shared_state::typing_exclusive.acquire(true, TEAM_ADD_TYPING_WAIT);
    release.pause.emplace();
    actions::claim_nav_pause();
    release.focus_was_set = shared_state::suppress_focus_pause.is_set();
    shared_state::suppress_focus_pause.clear();
    shared_state::query_lock.acquire();
    release.query_held = true;
    do_team_add(sender);
}

void do_team_add(const std::string& sender) {
    keyboard::keypress(team_menu_key());
    clock::sleep(0.6);
    std::string line = team_menu_line(clock::monotonic());
    if (!is_team_line(line)) {
        const std::string found = team_scroll_find("w", is_team_line, 16);
        if (!found.empty()) line = found;
    }
    const std::string l = text::lower(line);
    if (l.find("create a team") != std::string::npos) {
        team_log("no team exists; backing out of the menu");
        keyboard::keypress("esc");
        return;
    }
    if (l.find("apply to join") == std::string::npos) {
        keyboard::keypress("esc");
        clock::sleep(0.3);
        team_log(sender + " asked but no application is pending; replying");
        pm_reply_inline(apply_reply());
        return;
    }
    team_scroll_find(
        "d", [](const std::string& t) { return text::lower(text::strip(t)).starts_with("apply to join"); }, 8);
    keyboard::keypress("enter");
    clock::sleep(0.5);
    if (team_scroll_find("w", [&](const std::string& t) { return is_sender_line(t, sender); }, 20).empty()) {
        team_log(sender + " not found in the applicant list; backing out + replying");
        back_out(2);
        pm_reply_inline(apply_reply());
        return;
    }
    keyboard::keypress("enter");
    clock::sleep(0.4);
    if (team_scroll_find("s", [](const std::string& t) { return text::lower(text::strip(t)) == "agree"; }, 8).empty()) {
        team_log("could not reach 'agree' for " + sender + "; backing out");
        keyboard::keypress("esc");
        clock::sleep(0.25);
        keyboard::keypress("esc");
        return;
    }
    keyboard::keypress("enter");
    clock::sleep(0.6);
    team_log("added " + sender + " to the team", {.also_speak = true, .speak_text = "Added " + sender + " to the team."});
}

void pm_reply_inline(const std::string& text) {
    if (!select_private_chat_channel()) return;
    clock::sleep(0.15);
    keyboard::keypress("shift+end");
    clock::sleep(0.15);
    keyboard::keypress(CHAT_BOX_KEY);
    clock::sleep(0.15);
    keyboard::paste_text(text);
    clock::sleep(0.25);
    keyboard::keypress("enter");
    clock::sleep(0.3);
}

CORVEL_STATE_RESETS("chat", nullptr, disable_team_add)

}  // namespace corvel::chat
