// The team menu reading, the team-add trigger and menu walk, and the start-up check, against a
// scripted action menu.
#include <gtest/gtest.h>

#include "actions/actions.h"
#include "base/regex.h"
#include "chat/chat.h"
#include "chat/team.h"
#include "chat_fixture.h"

namespace corvel::testing {

namespace {

using TeamMenu = ChatTest;

TEST_F(TeamMenu, ScrollFindEndsOnTheFourthReadingOfOneLine) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // spoken after each press; "" for nothing
        int max_steps;
        std::string found;
        int presses;
    };
    const Case cases[] = {
        {"A, B, B, B, B", {"A", "B", "B", "B", "B", "B"}, 16, "", 5},
        {"an empty reading between", {"A", "B", "", "B", "B", "B", "B"}, 16, "", 6},
        {"the first line passes", {"apply to join", "A"}, 16, "apply to join", 1},
        {"no presses allowed", {"apply to join"}, 0, "", 0},
        {"status noise only", {"2513; 2513", "120;45", ""}, 3, "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys_.clear();
        speech::detail::forget_history();
        reaction_ = [&, n = std::size_t{0}](const std::string&) mutable {
            if (n < c.lines.size() && !c.lines[n].empty()) say(c.lines[n]);
            ++n;
        };
        EXPECT_EQ(chat::team_scroll_find("w", chat::is_team_line, c.max_steps), c.found);
        EXPECT_EQ(count("w"), c.presses);
    }
}

TEST_F(TeamMenu, TheMenuLineIsTheNewestThatIsNotStatusNoise) {
    const double mark = now();
    said("Enter the mall", 0.1);
    said("Create a team", 0.1);
    said("2513; 2513", 0.1);
    EXPECT_EQ(chat::team_menu_line(mark), "Create a team");
    EXPECT_EQ(chat::team_menu_line(now()), "");
}

TEST(TeamLines, TeamEntriesAndApplicantRows) {
    EXPECT_TRUE(chat::is_team_line("2 players APPLY TO JOIN"));
    EXPECT_TRUE(chat::is_team_line("Create a team"));
    EXPECT_TRUE(chat::is_team_line("invite; disband"));
    EXPECT_FALSE(chat::is_team_line("invite"));
    EXPECT_FALSE(chat::is_team_line("Enter the mall"));
    for (const char* row : {"ann;level 40;mage", " ANN ", "Ann the brave"}) EXPECT_TRUE(chat::is_sender_line(row, "Ann"));
    for (const char* row : {"anna;level 40", "an;level 40", ""}) EXPECT_FALSE(chat::is_sender_line(row, "Ann"));
}

TEST(TeamTrigger, OnlyTheWholePhraseAfterSaysTriggersAndGroupOneIsTheSender) {
    const Regex trigger(chat::team_trigger_pattern("add to farm"), Regex::IGNORECASE);
    auto m = trigger.search("private chat Ann Lee says:   ADD TO FARM  ");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "Ann Lee");
    EXPECT_TRUE(trigger.search("Private chat Bo says: add to farm"));
    EXPECT_FALSE(trigger.search("Private chat Bo says: please add to farm"));
    EXPECT_FALSE(trigger.search("Private chat Bo says: add to farm now"));
    const Regex odd(chat::team_trigger_pattern("a+b?"), Regex::IGNORECASE);
    EXPECT_TRUE(odd.search("Private chat Bo says: a+b?"));
    EXPECT_FALSE(odd.search("Private chat Bo says: aab"));
}

// ---- the team add's menu walk -------------------------------------------------------------------

class TeamAdd : public ChatTest {
protected:
    // The action menu as "w" walks it up from its first row, the applicants, their options.
    void menu(std::vector<std::string> rows, std::vector<std::string> applicants = {}) {
        rows_ = std::move(rows);
        applicants_ = std::move(applicants);
        reaction_ = [this](const std::string& key) {
            if (key == "lctrl+enter") {
                level_ = 1, cursor_ = 0;
            } else if (key == "delete") {
                say("Private chat");
            } else if (key == "enter" && level_ > 0 && level_ < 3) {
                ++level_, cursor_ = 0;
            } else if (key == "esc" && level_ > 0) {
                --level_;
            } else if ((key == "w" || key == "s") && level_ > 0) {
                const auto& list = level_ == 1 ? rows_ : level_ == 2 ? applicants_ : options_;
                if (list.empty()) return;
                const long n = static_cast<long>(list.size());
                cursor_ = ((cursor_ + (key == "s" ? 1 : -1)) % n + n) % n;
                say(list[static_cast<std::size_t>(cursor_)]);
            }
        };
    }

    std::vector<std::string> rows_, applicants_, options_{"view", "agree", "refuse"};
    int level_ = 0;
    long cursor_ = 0;
};

TEST_F(TeamAdd, AnApplicantIsAgreedTo) {
    menu({"Enter the mall", "invite; disband", "2 players apply to join"}, {"Bo;level 12", "Ann;level 40;mage"});
    chat::add_to_team("Ann");
    EXPECT_EQ(level_, 3);
    EXPECT_EQ(count("esc"), 0);
    EXPECT_EQ(last_of(logged("team")), "added Ann to the team");
    EXPECT_EQ(last_of(speech_->spoken()), "Added Ann to the team.");
    expect_all_given_back(true);
    EXPECT_TRUE(actions::team_lock().acquire(false));
    actions::team_lock().release();
}

TEST_F(TeamAdd, EachOutcomeBacksOutAndRepliesAsItShould) {
    struct Case {
        const char* name;
        std::vector<std::string> rows, applicants;
        const char* log;
        int escapes;
        bool replied;
    };
    const Case cases[] = {
        {"no team", {"Enter the mall", "Create a team"}, {}, "no team exists; backing out of the menu", 1, false},
        {"no application", {"Enter the mall", "invite; disband"}, {}, "Ann asked but no application is pending; replying", 1, true},
        {"not among the applicants", {"Enter the mall", "1 players apply to join"}, {"Bo;level 12"},
         "Ann not found in the applicant list; backing out + replying", 2, true},
        {"the menu says nothing", {}, {}, "Ann asked but no application is pending; replying", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys_.clear();
        pasted_.clear();
        speech::detail::forget_history();
        menu(c.rows, c.applicants);
        chat::add_to_team("Ann");
        EXPECT_EQ(last_of(logged("team")), c.log);
        EXPECT_EQ(count("esc"), c.escapes);
        EXPECT_EQ(pasted_, c.replied ? std::vector<std::string>{"apply first"} : std::vector<std::string>{});
        expect_all_given_back(true);
    }
    EXPECT_EQ(count("w"), 16);  // the silent menu: every step of the search, then Escape
}

TEST_F(TeamAdd, ABusyTeamLockDropsTheRequest) {
    menu({"2 players apply to join"}, {"Ann"});
    ASSERT_TRUE(actions::team_lock().acquire(false));
    chat::add_to_team("Ann");
    actions::team_lock().release();
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(logged("team").empty());
}

TEST_F(TeamAdd, TwoEnablesLeaveOneHandlerForTheSecondPhrase) {
    const auto before = speech::handler_count();
    settings({{"team_add_phrase", "add me"}, {"team_menu_key", "  "}});
    chat::enable_team_add();
    settings({{"team_add_phrase", "farm+"}});
    chat::enable_team_add();
    EXPECT_EQ(speech::handler_count(), before + 1);
    EXPECT_EQ(chat::team_menu_key(), "lctrl+enter");
    EXPECT_EQ(last_of(logged("team")), "team auto-add ON (trigger phrase 'farm+')");
    settings({{"team_add_phrase", " "}});
    chat::enable_team_add();
    EXPECT_EQ(speech::handler_count(), before);
    EXPECT_EQ(last_of(logged("team")), "team_add_phrase is empty; team auto-add off");
}

// ---- the start-up check -------------------------------------------------------------------------

using TeamCheck = TeamAdd;

TEST_F(TeamCheck, AnUnansweredMenuKeyPressesNothingElse) {
    reaction_ = {};
    seams_.install(speech::wait_for_hook(),
                   [](const std::shared_ptr<const Regex>&, double, double) { return std::optional<RegexMatch>{}; });
    chat::team_startup_check();
    EXPECT_EQ(keys_, std::vector<std::string>{"lctrl+enter"});
    EXPECT_EQ(last_of(logged("team")).rfind("startup check: the team menu did not open (no reply to the menu key)", 0), 0u);
    EXPECT_TRUE(speech_->spoken().empty());
}

TEST_F(TeamCheck, FindingsAreLoggedAndOnlyNoTeamIsSpoken) {
    struct Case {
        std::vector<std::string> rows;
        std::string log;
        bool spoken;
    };
    const Case cases[] = {
        {{"Enter the mall", "Create a team"},
         "startup check: NO team \u2014 team auto-add is idle until you create a team in-game", true},
        {{"Enter the mall", "invite; disband"}, "startup check: team present ('invite; disband')", false},
        {{}, "startup check: could not read the team menu \u2014 leaving auto-add armed but unverified", false},
    };
    seams_.install(speech::wait_for_hook(), [](const std::shared_ptr<const Regex>& p, double, double) {
        return p->search("Action menu");
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        keys_.clear();
        speech::detail::forget_history();
        const auto spoken_before = speech_->spoken().size();
        menu(c.rows);
        chat::team_startup_check();
        EXPECT_EQ(last_of(logged("team")), c.log);
        EXPECT_EQ(count("esc"), 1);
        EXPECT_GE(count("w"), 1);
        EXPECT_EQ(speech_->spoken().size() - spoken_before, c.spoken ? 1u : 0u);
        EXPECT_EQ(shared_state::detail::pause_depth(), 0);
    }
}

}  // namespace

}  // namespace corvel::testing
