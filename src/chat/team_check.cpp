// The team start-up check: opens the action menu once and warns when the character leads no team.
#include <optional>
#include <string>

#include "actions/actions.h"
#include "base/clock.h"
#include "base/text.h"
#include "chat/chat.h"
#include "chat/team.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"
#include "speech/waiters.h"

namespace corvel::chat {

namespace {

enum class TeamFinding { none, unreadable, present, missing };

// The menu walk under the team lock, the menu pause and query_lock.
TeamFinding check_team_menu() {
    keyboard::keypress(team_menu_key());
    if (!speech::wait_for(TEAM_MENU_ANSWER, 2.0, Regex::IGNORECASE, 0.5)) {
        logger::log("team",
                    "startup check: the team menu did not open (no reply to the menu key) \u2014 not scrolling and "
                    "not pressing Escape, because Escape with nothing open opens the game's own menu");
        return TeamFinding::none;
    }
    clock::sleep(0.6);
    std::string line = team_menu_line(clock::monotonic());
    if (std::string found = team_scroll_find("w", is_team_line, 16); !found.empty()) line = std::move(found);
    keyboard::keypress("esc");
    clock::sleep(0.3);
    if (text::strip(line).empty()) {
        logger::log("team", "startup check: could not read the team menu \u2014 leaving auto-add armed but unverified");
        return TeamFinding::unreadable;
    }
    if (text::lower(line).find("create a team") != std::string::npos) return TeamFinding::missing;
    logger::log("team", "startup check: team present (" + text::repr(line) + ")");
    return TeamFinding::present;
}

}  // namespace

void team_startup_check() {
    Lock& team = actions::team_lock();
    if (!team.acquire(true, TEAM_CHECK_LOCK_WAIT)) return;
    TeamFinding finding = TeamFinding::none;
    {
        struct Release {
            Lock& team;
            ~Release() { team.release(); }
        } release{team};
        auto pause = shared_state::background_paused();
        std::lock_guard query(shared_state::query_lock);
        finding = check_team_menu();
    }
    // Spoken only now, with every lock given back.
    if (finding == TeamFinding::missing)
        logger::log("team", "startup check: NO team \u2014 team auto-add is idle until you create a team in-game",
                    {.also_speak = true, .speak_text = "No team found. Create a team to use auto add."});
}

}  // namespace corvel::chat
