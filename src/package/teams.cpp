#include "package/teams.h"

#include <algorithm>

#include "actions/menus.h"
#include "base/clock.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "speak/speak.h"
#include "speech/waiters.h"

namespace corvel::package {

namespace {

// The look-back that covers every line since `mark`: a reply the game speaks at once after our own
// key must not be lost to the moment between the press and the wait.
double since(double mark) { return std::max(0.001, clock::monotonic() - mark); }

}  // namespace

bool auto_accept_team(double timeout) {
    if (!speech::wait_for("invites you to join", timeout)) {
        speak::speak("No team invitation received");
        return false;
    }
    keyboard::keypress("enter");
    clock::sleep(0.5);
    speak::speak("Team invitation accepted");
    return true;
}

bool create_team(const std::string& team_name) {
    const std::string name = team_name.empty() ? config::get("team_name", DEFAULT_TEAM_NAME) : team_name;
    double mark = clock::monotonic();
    keyboard::keypress("lctrl+enter");
    if (!speech::wait_for("Action menu", 3.0, Regex::IGNORECASE, since(mark))) {
        speak::speak("Action menu did not open");  // no Escape: a menu that opened unannounced stays
        return false;
    }
    mark = clock::monotonic();
    if (!actions::menu_search("Create a team", "s", 15, "enter")) {
        keyboard::keypress("esc");
        speak::speak("Create a team option not found");
        return false;
    }
    if (!speech::wait_for("[Pp]lease enter a team name", 3.0, Regex::IGNORECASE, since(mark))) {
        keyboard::keypress("esc");
        speak::speak("Team name prompt did not appear");
        return false;
    }
    keyboard::type_string(name);
    clock::sleep(0.15);
    mark = clock::monotonic();
    keyboard::keypress("enter");
    if (!speech::wait_for("set up a team named", 5.0, Regex::IGNORECASE, since(mark))) {
        speak::speak("Team creation may have failed \u2014 check in game");
        return false;
    }
    speak::speak("Team '" + name + "' created");
    return true;
}

}  // namespace corvel::package
