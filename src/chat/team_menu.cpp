#include <mutex>
#include <string>

#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "chat/team.h"
#include "keyboard/keyboard.h"
#include "speech/dispatch.h"
#include "speech/filter.h"

namespace corvel::chat {

namespace {

struct TeamMenuState {
    std::mutex m;  // leaf
    std::string key = DEFAULT_TEAM_MENU_KEY;
};

TeamMenuState& team_menu_state() {
    static TeamMenuState& s = *new TeamMenuState;  // team threads may still run during exit
    return s;
}

}  // namespace

std::string team_menu_key() {
    auto& s = team_menu_state();
    std::lock_guard g(s.m);
    return s.key;
}

void set_team_menu_key(std::string key) {
    auto& s = team_menu_state();
    std::lock_guard g(s.m);
    s.key = std::move(key);
}

std::string team_menu_line(double checkpoint) {
    std::string line;
    for (const auto& u : speech::utterances_since(checkpoint))
        if (!speech::is_pollution(u.text)) line = u.text;
    return text::strip(line);
}

std::string team_scroll_find(std::string_view nav_key, const std::function<bool(const std::string&)>& pred,
                             int max_steps) {
    std::string last;
    int repeats = 0;
    actions::RowWalk walk({.key = std::string(nav_key), .sleep = TEAM_STEP_SLEEP});
    for (int i = 0; i < max_steps; ++i) {
        const actions::KeyRows heard = walk.press();
        if (heard.stood_down) return {};
        if (heard.silent()) continue;
        const std::string& line = heard.last();
        if (pred(line)) return line;
        if (line == last) {
            if (++repeats >= TEAM_REPEAT_LIMIT) return {};  // the cursor stopped, or the menu wrapped
        } else {
            last = line;
            repeats = 0;
        }
    }
    return {};
}

bool is_team_line(std::string_view line) {
    const std::string l = text::lower(line);
    return l.find("apply to join") != std::string::npos || l.find("create a team") != std::string::npos ||
           (l.find("invite") != std::string::npos && l.find("disband") != std::string::npos);
}

bool is_sender_line(std::string_view line, std::string_view sender) {
    const std::string key = text::lower(text::strip(sender));
    const std::string l = text::lower(text::strip(line));
    if (l == key) return true;
    return l.size() > key.size() && l.starts_with(key) && (l[key.size()] == ';' || l[key.size()] == ' ');
}

CORVEL_STATE_RESETS("chat", nullptr, [] { set_team_menu_key(DEFAULT_TEAM_MENU_KEY); })

}  // namespace corvel::chat
