// The channel selection and the two guarded sends: keys, locks held at each step, the releases on
// every way out, the quiet window and the proofs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "chat/chat.h"
#include "chat/sends.h"
#include "repair/names.h"
#include "base/clock.h"
#include "chat_fixture.h"
#include "base/errors.h"
#include "repair/repair.h"

namespace corvel::testing {

namespace {

using ChannelSelect = ChatTest;

struct ChannelCase {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;  // (press number, line spoken after it)
    int max_presses;
    bool selected;
    int presses;
};

TEST_F(ChannelSelect, OnlyTheBareChannelNameHeardAfterAPressSelects) {
    const ChannelCase cases[] = {
        {"exact, after the first press", {{1, "Public chat"}}, 12, true, 1},
        {"other case and blanks", {{2, "  public CHAT "}}, 12, true, 2},
        {"a private message is no channel line", {{1, "Public chat Bob says: hi"}}, 12, false, 12},
        {"no presses allowed", {{1, "Public chat"}}, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys_.clear();
        speech::detail::forget_history();
        reaction_ = [&, n = 0](const std::string& key) mutable {
            if (key != "delete") return;
            ++n;
            for (const auto& [at, line] : c.lines)
                if (at == n) say(line, 0.05);
        };
        EXPECT_EQ(chat::select_chat_channel("Public chat", c.max_presses), c.selected);
        EXPECT_EQ(count("delete"), c.presses);
    }
}

TEST_F(ChannelSelect, ALineBeforeThePressOrAfterTheLastWaitDoesNotCount) {
    said("Private chat", 0.5);
    reaction_ = [&, n = 0](const std::string& key) mutable {
        if (key == "delete" && ++n == 12) say("Private chat", chat::CHANNEL_SETTLE + 0.1);
    };
    EXPECT_FALSE(chat::select_private_chat_channel());
    EXPECT_EQ(count("delete"), 12);
}

// ---- the private reply send ---------------------------------------------------------------------

using ReplySend = ChatTest;

TEST_F(ReplySend, TypesIntoThePrivateChannelUnderEveryLockAndGivesAllBack) {
    chat::set_auto_reply_text("busy, later");
    channels_answer("Private chat");
    chat::do_auto_reply("Ann");
    EXPECT_EQ(keys_, (std::vector<std::string>{"delete", "shift+end", "\\"}));
    EXPECT_EQ(pasted_, std::vector<std::string>{"busy, later"});
    const ChatHeld typing{"paste", true, true, true, 1, true, false};
    ASSERT_FALSE(held_.empty());
    EXPECT_EQ(held_.back(), typing);
    EXPECT_EQ(held_.front(), (ChatHeld{"delete", true, true, true, 1, true, false}));
    expect_all_given_back(true);
    EXPECT_DOUBLE_EQ(chat::auto_reply_suppress_until(), now() + chat::QUIET_AT_END);
    EXPECT_EQ(logged("chat"), (std::vector<std::string>{"private message from 'Ann'; auto-replying",
                                                        "reply sent to Ann"}));
    EXPECT_EQ(speech_->spoken(), std::vector<std::string>{"Replying to Ann."});
}

TEST_F(ReplySend, ARepairUnderWayIsWaitedOutBeforeAnyKeyOfTheReply) {
    chat::set_auto_reply_text("busy, later");
    channels_answer("Private chat");
    repair::repair_running().set();
    const double ends_at = now() + 3.0;  // the repair ends well inside the reply's wait for it
    seams_.install(clock::sleep_hook(), [this, ends_at](double s) {
        advance(s);
        if (now() >= ends_at) repair::repair_running().clear();
    });
    std::vector<bool> repairing;  // at each key the reply pressed
    extra_reaction_ = [&](const std::string&) { repairing.push_back(repair::repair_running().is_set()); };
    chat::do_auto_reply("Ann");
    const bool still = repair::repair_running().is_set();
    repair::repair_running().clear();
    EXPECT_FALSE(still);
    ASSERT_FALSE(repairing.empty());
    EXPECT_EQ(std::count(repairing.begin(), repairing.end(), true), 0) << "a key of the reply went into the repair";
    EXPECT_EQ(pasted_, std::vector<std::string>{"busy, later"});
}

TEST_F(ReplySend, AnAbortMidwayStillGivesEverythingBackAndLeavesTheFocusFlagAsFound) {
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        flag ? shared_state::suppress_focus_pause.set() : shared_state::suppress_focus_pause.clear();
        channels_answer("Private chat");
        paste_raises_ = true;
        EXPECT_THROW(chat::do_auto_reply("Ann"), ScriptExit);
        expect_all_given_back(flag);
        EXPECT_DOUBLE_EQ(chat::auto_reply_suppress_until(), now() + chat::QUIET_AT_END);
    }
}

TEST_F(ReplySend, AnotherSendHoldingTheChatSkipsWithoutTouchingTheQuietWindow) {
    chat::set_auto_reply_suppress_until(0.0);
    std::atomic<bool> taken{false}, done{false};
    std::thread holder([&] {
        actions::auto_reply_lock().acquire();
        taken = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        actions::auto_reply_lock().release();
    });
    while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    chat::do_auto_reply("Ann");
    done = true;
    holder.join();
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(chat::auto_reply_suppress_until(), 0.0);
    EXPECT_EQ(logged("chat"), std::vector<std::string>{"reply to Ann skipped \u2014 another reply in progress"});
}

TEST_F(ReplySend, ARunningRepairKeepsItsMenuTheReplyWaitsAndTypesOnlyOnceItHasEnded) {
    chat::set_auto_reply_text("busy, later");
    channels_answer("Private chat");
    repair::repair_running().set();
    double typed_at = 0.0;
    const double ends_at = now() + 45.0;  // a long item-by-item repair
    extra_reaction_ = [&](const std::string&) {
        if (typed_at == 0.0) typed_at = now();
    };
    seams_.install(clock::sleep_hook(), [&](double s) {
        advance(s);
        if (now() >= ends_at) repair::repair_running().clear();
    });
    chat::do_auto_reply("Ann");
    repair::repair_running().clear();
    ASSERT_FALSE(keys_.empty());
    EXPECT_GE(typed_at, ends_at) << "no key before the repair ended";
    EXPECT_EQ(pasted_, std::vector<std::string>{"busy, later"});
}

TEST_F(ReplySend, ARepairThatNeverEndsGetsNoKeyFromTheReply) {
    channels_answer("Private chat");
    repair::repair_running().set();
    chat::do_auto_reply("Ann");
    repair::repair_running().clear();
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(pasted_.empty());
    EXPECT_EQ(last_of(logged("chat")), "reply to Ann skipped \u2014 a repair still has the game's menus");
    expect_all_given_back(true);
}

TEST_F(ReplySend, NoChannelNoTyping) {
    chat::do_auto_reply("Ann");
    EXPECT_EQ(count("delete"), chat::CHANNEL_PRESSES);
    EXPECT_TRUE(pasted_.empty());
    EXPECT_EQ(last_of(logged("chat")), "could not select 'Private chat' channel; skipping reply");
    expect_all_given_back(true);
}

TEST_F(ReplySend, TheBoxIsClosedWithAtMostThreeEscapes) {
    struct Case {
        const char* name;
        std::vector<std::string> focus;
        bool submitted;
        int escapes;
        bool warned;
    };
    const Case cases[] = {
        {"the box let go", {"none"}, true, 0, false},
        {"the agent gave no answer", {""}, true, 0, false},
        {"closed by the second Escape", {"ChatField text=x", "ChatField text=x", "none"}, true, 2, false},
        {"it will not close", {"ChatField text=x"}, false, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys_.clear();
        speech::detail::forget_history();
        const auto spoken_before = static_cast<long>(speech_->spoken().size());
        channels_answer("Private chat");
        focus_answers_ = c.focus;
        submit_result_ = c.submitted;
        const auto before = logged("chat").size();
        chat::do_auto_reply("Bo");
        EXPECT_EQ(count("esc"), c.escapes);
        const auto lines = logged("chat");
        const std::vector<std::string> mine(lines.begin() + static_cast<long>(before), lines.end());
        EXPECT_EQ(last_of(mine), c.submitted ? "reply sent to Bo"
                                           : "reply to Bo may not have been sent \u2014 the line did not leave the box");
        const auto spoken = speech_->spoken();
        EXPECT_EQ(std::find(spoken.begin() + spoken_before, spoken.end(), "The chat box will not close.") != spoken.end(),
                  c.warned);
        expect_all_given_back(true);
    }
}

// ---- the public broadcast send ------------------------------------------------------------------

using BroadcastSend = ChatTest;

TEST_F(BroadcastSend, SendsIntoPublicChatAndSaysSo) {
    channels_answer("Public chat", 2);
    EXPECT_TRUE(chat::send_broadcast("Join Wolves, all welcome"));
    EXPECT_EQ(keys_, (std::vector<std::string>{"delete", "delete", "shift+home", "\\", "enter"}));
    EXPECT_EQ(pasted_, std::vector<std::string>{"Join Wolves, all welcome"});
    ASSERT_FALSE(held_.empty());
    EXPECT_EQ(held_.back(), (ChatHeld{"enter", true, true, true, 1, true, false}));
    expect_all_given_back(true);
    EXPECT_EQ(logged("chat"),
              std::vector<std::string>{"broadcast sent to global (24 chars): 'Join Wolves, all welcome'"});
    EXPECT_EQ(speech_->spoken(), std::vector<std::string>{"Broadcast sent."});
}

TEST_F(BroadcastSend, TheGamesRefusalOfTheLastMomentCountsAnOlderOneDoesNot) {
    struct Case {
        const char* name;
        const char* key;  // the throttle line is spoken right after this press
        bool sent;
    };
    const Case cases[] = {
        {"1.0 s before the check", "\\", false},
        {"1.3 s before the check", "shift+home", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys_.clear();
        speech::detail::forget_history();
        channels_answer("Public chat");
        extra_reaction_ = [&](const std::string& key) {
            if (key == c.key) say("Messages sent too fast, try again", 0.0);
        };
        EXPECT_EQ(chat::send_broadcast("Join Wolves"), c.sent);
        EXPECT_EQ(count("esc"), c.sent ? 0 : 1);
        if (!c.sent) {
            EXPECT_EQ(last_of(logged("chat")), "broadcast rejected by the game (throttle): 'Join Wolves'; will retry");
        }
        expect_all_given_back(true);
    }
}

TEST_F(BroadcastSend, RefusesAtOnceWhileTheGameIsBusy) {
    // Another thread in a menu flow.
    std::atomic<bool> in{false}, done{false};
    std::thread menu([&] {
        auto pause = shared_state::background_paused();
        in = true;
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!in) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(chat::send_broadcast("x"));
    done = true;
    menu.join();
    // A death recovery.
    const auto saved = actions::auto_resurrect_event();
    auto evt = std::make_shared<actions::ResurrectEvent>();
    actions::publish_auto_resurrect_event(evt);
    EXPECT_FALSE(chat::send_broadcast("x"));
    actions::publish_auto_resurrect_event(saved);
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(logged("chat").empty());
}

TEST_F(BroadcastSend, AnAbortMidwayGivesEverythingBack) {
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        flag ? shared_state::suppress_focus_pause.set() : shared_state::suppress_focus_pause.clear();
        channels_answer("Public chat");
        paste_raises_ = true;
        EXPECT_THROW(chat::send_broadcast("x"), ScriptExit);
        expect_all_given_back(flag);
    }
}

TEST_F(BroadcastSend, NoChannelIsARetryLater) {
    EXPECT_FALSE(chat::send_broadcast("x"));
    EXPECT_EQ(last_of(logged("chat")), "broadcast: could not select 'Public chat'; will retry");
    expect_all_given_back(true);
}

}  // namespace

}  // namespace corvel::testing
