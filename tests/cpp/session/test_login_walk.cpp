// The login walk's key guard (foreground, dangerous rows, text boxes) and the walk's owner flags,
// against a scripted game on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "session_fixture.h"
#include "base/errors.h"
#include "base/regex.h"
#include "session/login_walk.h"
#include "session/waits.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

using actions::LoginResult;

class LoginGuard : public SessionTest {};

TEST_F(LoginGuard, PressesOnlyWhatCannotLandElsewhereOrChangeTheAccount) {
    const struct Case {
        const char* name;
        const char* focused;  // the newest game line
        bool attached;
        bool front;
        const char* key;
        bool pressed;
    } cases[] = {
        {"through the agent the foreground does not matter", "Log in", true, false, "s", true},
        {"no agent, the game in front", "Log in", false, true, "s", true},
        {"no agent and another window in front", "Log in", false, false, "s", false},
        {"Enter on the language row", "Language: English", true, true, "enter", false},
        {"Enter on the server row", "Server : Eastern Isles", true, true, "enter", false},
        {"Enter on create account", "Create account", true, true, "enter", false},
        {"Enter on create new character", "Create new character", true, true, "enter", false},
        {"Enter on the password rows", "Change and retrieve password", true, true, "enter", false},
        {"Enter on exit, blanks around it", "  EXIT  ", true, true, "enter", false},
        {"a row that only begins with exit", "Exit tutorial", true, true, "enter", true},
        {"scrolling past a dangerous row", "Language: English", true, true, "s", true},
        {"Enter on a character row", "Ardent;level 45;last access: 2026-01-02;delete character", true, true, "enter",
         true},
        {"s into the account box", "account input box, edit", true, true, "s", false},
        {"w into a password prompt", "Please enter your password", true, true, "w", false},
        {"Enter in a text box is no letter", "account input box", true, true, "enter", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys_.clear();
        attached_ = c.attached;
        game_in_front(c.front);
        said(c.focused, 0.2);
        EXPECT_EQ(session::detail::login_key_guard(c.key), c.pressed);
        EXPECT_EQ(keys_, c.pressed ? std::vector<std::string>{c.key} : std::vector<std::string>{});
        clock_->advance(3.0);  // the next case's line is the only one within the guard's window
    }
}

TEST_F(LoginGuard, ARefusalSaysWhichRuleRefused) {
    said("Create account", 0.1);
    EXPECT_FALSE(session::detail::login_key_guard("enter"));
    said("account input box, edit", 0.1);
    EXPECT_FALSE(session::detail::login_key_guard("w"));
    const auto lines = logged("login");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "refusing to press enter on 'Create account' \u2014 that row changes the language / account / quits");
    EXPECT_EQ(lines[1].rfind("refusing to press 'w' on 'account input box, edit'", 0), 0u) << lines[1];
}

TEST_F(LoginGuard, AnOldPromptOfAnotherScreenDoesNotHoldTheLetters) {
    // A shop's quantity prompt long before the relaunch, and the login screen quiet since.
    said("Please enter the quantity you want to buy", session::TEXTBOX_LINE_MAX_AGE + 1.0);
    EXPECT_TRUE(session::detail::login_key_guard("s"));
    EXPECT_EQ(keys_, std::vector<std::string>{"s"});
    // The same prompt still recent: a box may hold the focus, so no letter.
    keys_.clear();
    said("account input box, edit", 2.0);
    EXPECT_FALSE(session::detail::login_key_guard("s"));
    EXPECT_TRUE(keys_.empty());
}

class LoginWalkFlags : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        shared_state::login_in_progress.clear();
        shared_state::set_login_thread_ident(std::nullopt);
        shared_state::game_disconnected.set();
        on_key_ = [this](const std::string&) {
            mine_during_keys_ = mine_during_keys_ && shared_state::login_walk_is_mine();
        };
    }
    void TearDown() override {
        shared_state::game_disconnected.clear();
        SessionTest::TearDown();
    }
    void expect_flags_given_back() {
        EXPECT_FALSE(shared_state::login_in_progress.is_set());
        EXPECT_EQ(shared_state::login_thread_ident(), std::nullopt);
    }
    bool mine_during_keys_ = true;
};

TEST_F(LoginWalkFlags, InTheWorldAlreadyNothingIsPressed) {
    pos_ = wire::WorldPos{0, 98000};  // one coordinate 0 is still a loaded map
    EXPECT_EQ(session::login_to_game_unpaused(), LoginResult::no_login_needed);
    EXPECT_TRUE(keys_.empty());
    EXPECT_FALSE(shared_state::game_disconnected.is_set());
    EXPECT_EQ(speech_->spoken(), std::vector<std::string>{"Logging back in."});
    expect_flags_given_back();
}

TEST_F(LoginWalkFlags, AFocusedAccountBoxGetsNoLetterAndTheWalkGivesUp) {
    pos_ = wire::WorldPos{0, 0};  // the login screen: no map
    said("account input box, edit", 0.1);
    EXPECT_EQ(session::login_to_game_unpaused(5.0), LoginResult::failed);
    for (const std::string& k : keys_) EXPECT_TRUE(k != "w" && k != "s") << "pressed " << k;
    EXPECT_TRUE(shared_state::game_disconnected.is_set()) << "a failed walk leaves the outage as it was";
    EXPECT_TRUE(mine_during_keys_);
    expect_flags_given_back();
}

TEST_F(LoginWalkFlags, AnAbortLeavesWithTheFlagsReset) {
    pos_ = wire::WorldPos{0, 0};
    said("Log in", 0.1);
    seams_.install(keyboard::keypress_hook(), [this](std::string_view, const std::optional<std::string>&,
                                                     std::optional<double>, std::optional<double>) {
        EXPECT_TRUE(shared_state::login_walk_is_mine()) << "the flags are set before the first key";
        throw ScriptExit{"Script aborted by user.", 1};
    });
    EXPECT_THROW(session::login_to_game_unpaused(), ScriptExit);
    expect_flags_given_back();
}

class WorldLineWait : public SessionTest {};

TEST_F(WorldLineWait, ALineSpokenWhileTheHistoryIsReadStillCounts) {
    // The game speaks its position line just after the look back has read the history.
    bool spoken = false;
    seams_.install(speech::recent_speech_hook(), [this, &spoken](double within) {
        std::vector<std::string> lines = speech::recent_speech_hook().fallback(within);
        if (!std::exchange(spoken, true)) {
            clock_->advance(0.01);
            speech::inject("Harbour Road;Brightwater;12;34;Brightwater");
        }
        return lines;
    });
    const Regex world_line(session::WORLD_LINE, Regex::IGNORECASE);
    EXPECT_EQ(session::detail::wait_line(world_line, 1.0, 2.0), "Harbour Road;Brightwater;12;34;Brightwater");
}

}  // namespace
}  // namespace corvel::testing
