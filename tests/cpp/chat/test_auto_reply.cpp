// The private-message handler's filters in their order, the cooldown per sender and the switches.
#include <gtest/gtest.h>

#include "../config/fresh_settings.h"
#include "chat/chat.h"
#include "chat/sends.h"
#include "chat_fixture.h"
#include "speech/dispatch.h"

namespace corvel::testing {

namespace {

class AutoReplyFilter : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        chat::forget_auto_reply_senders();
        chat::set_auto_reply_suppress_until(0.0);
        saved_event_ = actions::auto_resurrect_event();
        chat::enable_auto_reply("later", "  MyChar ");
        chat::disable_auto_reply();  // the texts stay; the tests call the filter themselves
    }
    void TearDown() override {
        actions::publish_auto_resurrect_event(saved_event_);
        chat::forget_auto_reply_senders();
        chat::set_auto_reply_suppress_until(0.0);
        ChatTest::TearDown();
    }

    bool accepts(const std::string& sender, const std::string& text) {
        return chat::accept_private_message("Private chat " + sender + " says: " + text, sender).has_value();
    }

    std::shared_ptr<actions::ResurrectEvent> saved_event_;
};

TEST_F(AutoReplyFilter, TheTeamPhraseIsLeftToTheTeamAddUnlessTeamAddIsExactlyFalse) {
    struct Case {
        const char* team_auto_add;  // nullptr: absent
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, "add to farm", false},       {"true", "ADD TO FARM  ", false}, {"no", "add to farm", false},
        {"0", "add to farm", false},           {" False ", "add to farm", true}, {nullptr, "please add to farm", true},
        {nullptr, "add to farm now", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.team_auto_add ? c.team_auto_add : "absent") + " / " + c.text);
        corvel::testing::fresh_settings();
        if (c.team_auto_add) config::set("team_auto_add", std::string(c.team_auto_add));
        EXPECT_EQ(accepts("P" + std::to_string(++n), c.text), c.accepted);
    }
}

TEST_F(AutoReplyFilter, APhraseWithPatternCharactersMatchesOnlyItself) {
    config::set("team_add_phrase", std::string("join+me?"));
    EXPECT_FALSE(accepts("Ann", "join+me?"));
    EXPECT_TRUE(accepts("Bo", "joinnme"));
}

TEST_F(AutoReplyFilter, OwnEchoDeathAndQuietWindowTurnAwayWithoutRecording) {
    EXPECT_FALSE(accepts("mychar", "hi"));
    EXPECT_FALSE(accepts("MYCHAR", "hi"));

    auto evt = std::make_shared<actions::ResurrectEvent>();  // clear: a recovery runs
    actions::publish_auto_resurrect_event(evt);
    EXPECT_FALSE(accepts("Ann", "hi"));
    EXPECT_EQ(chat::auto_reply_last("Ann"), 0.0);
    evt->event.set();

    chat::set_auto_reply_suppress_until(now() + 1.0);
    EXPECT_FALSE(accepts("Ann", "hi"));
    EXPECT_EQ(chat::auto_reply_last("Ann"), 0.0);
    clock_->advance(1.0);
    EXPECT_TRUE(accepts("Ann", "hi"));  // the window has closed: the first message is never held back
}

TEST_F(AutoReplyFilter, OneSenderInAnyLetterCaseOnceEveryFiveMinutes) {
    const double first = now();
    EXPECT_TRUE(accepts("Ann", "hi"));
    clock_->advance(299.0);
    EXPECT_FALSE(accepts("ANN", "hi again"));
    EXPECT_TRUE(accepts("Bo", "hi"));
    clock_->advance(1.0);
    EXPECT_TRUE(accepts("ann", "third"));
    EXPECT_DOUBLE_EQ(chat::auto_reply_last("Ann"), first + 300.0);
}

TEST_F(AutoReplyFilter, WithoutAnOwnNameNoSenderIsOwn) {
    config::set("char_name", std::string(""));
    chat::enable_auto_reply("later");
    chat::disable_auto_reply();
    EXPECT_EQ(chat::auto_reply_own_name(), "");
    EXPECT_TRUE(accepts("MyChar", "hi"));
}

using AutoReplySwitch = ChatTest;

TEST_F(AutoReplySwitch, TwoEnablesLeaveOneHandlerAndOneDisableNone) {
    const auto before = speech::handler_count();
    config::set("auto_reply_text", std::string(""));
    chat::enable_auto_reply();
    chat::enable_auto_reply();
    EXPECT_EQ(speech::handler_count(), before + 1);
    EXPECT_EQ(chat::auto_reply_text(), "");  // a configured empty reply stays empty
    chat::disable_auto_reply();
    chat::disable_auto_reply();
    EXPECT_EQ(speech::handler_count(), before);
    EXPECT_FALSE(chat::auto_reply_armed());
}

}  // namespace

}  // namespace corvel::testing
