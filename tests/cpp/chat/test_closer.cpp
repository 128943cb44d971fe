// The pop-up menu closer: which lines it answers, its 5-s gap, the suppress flag and the switches.
#include <gtest/gtest.h>

#include "actions/menu_flags.h"
#include "chat/chat.h"
#include "chat_fixture.h"
#include "speech/dispatch.h"

namespace corvel::testing {

namespace {

class Closer : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        actions::set_suppress_auto_menu_close(false);
        chat::set_last_auto_menu_esc(0.0);
        chat::enable_auto_close_menus();
    }
    void TearDown() override {
        chat::disable_auto_close_menus();
        actions::set_suppress_auto_menu_close(false);
        chat::set_last_auto_menu_esc(0.0);
        ChatTest::TearDown();
    }
};

TEST_F(Closer, WindowsGetAnEscapeChatAboutThemDoesNot) {
    struct Case {
        const char* line;
        bool closes;
    };
    const Case cases[] = {
        {"Battle Report", true},
        {"battle report of today", false},
        {"setting menu", true},
        {"gang announcement", true},
        {"announcement", true},
        {"Ann invites you to join their team", true},
        {"Do you want to accept it?", true},
        {"Bo: Accept to be friends", false},
        {"[World] Bo: invites you to join", false},
        {"Private chat Bo says: do you want to accept it", false},
        {"Cid wants to be your friend. Accept to be friends?", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        keys_.clear();
        chat::set_last_auto_menu_esc(0.0);
        speech::inject(c.line);
        EXPECT_EQ(count("esc"), c.closes ? 1 : 0);
    }
    const auto spoken = speech_->spoken();
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), "Unexpected menu detected \u2014 pressing ESC");
}

TEST_F(Closer, OneEscapePerFiveSecondsStampedBeforeTheKey) {
    said("battle report", 0.0);
    const double stamp = chat::last_auto_menu_esc();
    EXPECT_LT(stamp, now());  // stamped before the key and the pause
    clock_->set(stamp + 4.9);
    said("announcement", 0.0);
    EXPECT_EQ(count("esc"), 1);
    clock_->set(stamp + 5.0);
    said("announcement", 0.0);
    EXPECT_EQ(count("esc"), 2);
}

TEST_F(Closer, TheSuppressFlagSilencesItWithoutTouchingTheStamp) {
    actions::set_suppress_auto_menu_close(true);
    said("battle report", 0.0);
    EXPECT_EQ(chat::last_auto_menu_esc(), 0.0);
    actions::set_suppress_auto_menu_close(false);
    said("battle report", 0.0);
    EXPECT_EQ(count("esc"), 1);
}

TEST_F(Closer, TwoEnablesOneDisableLeaveNoHandler) {
    const auto before = speech::handler_count();
    chat::enable_auto_close_menus();
    EXPECT_EQ(speech::handler_count(), before);
    chat::disable_auto_close_menus();
    chat::disable_auto_close_menus();
    EXPECT_EQ(speech::handler_count(), before - 1);
    EXPECT_FALSE(chat::auto_close_menus_armed());
}

}  // namespace

}  // namespace corvel::testing
