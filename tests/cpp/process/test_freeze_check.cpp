// The freeze check: each stand-down, the latch's ways out, the debounce, the in-place login ladder
// and the kill path, on a scripted desktop with the recoveries replaced by counters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "process/recovery_brackets.h"
#include "recovery_fixture.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

using actions::LoginResult;

class FreezeCheck : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        config::set("network_hold_max_sec", std::string("1"));  // the hold is spent within one tick
        game_ = game_window();
        seams_.install(process::login_in_place_hook(), [this](const process::LoginBegun& begun) {
            ++in_place_;
            if (begun) begun();
            process::recovery_begin();  // as the real one: a grace window follows every attempt
            process::recovery_end();
            return in_place_answer_;
        });
        seams_.install(shared_state::restart_and_login_hook(), [this](bool) {
            ++restarts_;
            asked_as_frozen_ = process::brackets::frozen_relaunch_here();
            freeze_line_ = process::brackets::freeze_line_here().logged;
            return true;
        });
        seams_.install(shared_state::restart_now_hook(), [this] {
            ++restarts_;
            return true;
        });
        seams_.install(window::game_process_alive_hook(), [this] { return !process_gone_; });
        signal_age(200.0);
    }
    // One check, `gap` seconds after the last.
    void check(double gap = 5.0) {
        clock_->advance(gap);
        process::check_frozen(state_);
    }
    long long hits() const { return state_.hits.value_or(0); }
    // Checks every 5 s until a remedy is tried (or 40 checks pass), waiting out grace windows.
    int until_action() {
        const int before = in_place_ + restarts_;
        for (int i = 1; i <= 40; ++i) {
            check();
            if (in_place_ + restarts_ != before) return i;
        }
        return 0;
    }

    Hwnd game_ = 0;
    process::SilenceWatchState state_;
    LoginResult in_place_answer_ = LoginResult::failed;
    int in_place_ = 0;
    int restarts_ = 0;
    bool asked_as_frozen_ = false;
    std::string freeze_line_;  // the start line handed to the last relaunch asked for
    bool process_gone_ = false;
};

TEST_F(FreezeCheck, SwitchedOffLeavesTheRecordAsItWas) {
    config::set("freeze_restart_after", std::string("0"));
    state_.hits = 2;
    const auto before = state_;
    check();
    EXPECT_EQ(state_, before);
}

TEST_F(FreezeCheck, EveryInnocentSilenceStandsDown) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool keeps_login_tries;
    };
    std::optional<shared_state::BackgroundPause> menu;
    const Case cases[] = {
        {"owner's pause", [] { config::set("game_paused", std::string("True")); }, true},
        {"recovery grace", [] { process::recovery_end(); }, true},
        {"menu pause", [&menu] { menu.emplace(); }, true},
        {"locked computer", [this] { lock_screen(true); }, true},
        {"unfocused, responsive", [this] { os->fg = 0; }, true},
        {"agent detached", [this] { attached_ = false; }, true},
        {"signals 179 s old", [] { signal_age(174.0); }, false},  // 179 s at the check, 5 s later
        {"process gone", [this] { process_gone_ = true; }, false},
        {"network hold", [] { config::set("network_hold_max_sec", std::string("240")); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_ = {};
        process::clear_network_hold(state_);
        state_.hits = 2;
        state_.login_tries = 2;
        c.arrange();
        check();
        EXPECT_EQ(hits(), 0);
        EXPECT_EQ(state_.login_tries.has_value(), c.keeps_login_tries);
        EXPECT_EQ(in_place_ + restarts_, 0);
        // back to a frozen, focused, attached, unpaused game
        config::set("game_paused", std::string("False"));
        process::set_recovery_grace_until(0.0);
        menu.reset();
        lock_screen(false);
        os->fg = game_;
        attached_ = true;
        process_gone_ = false;
        config::set("network_hold_max_sec", std::string("1"));
        signal_age(200.0);
    }
}

TEST_F(FreezeCheck, AnHourOfOwnersPauseWritesTheLineEveryTenMinutes) {
    config::set("game_paused", std::string("True"));
    for (int i = 0; i < 720; ++i) check();
    EXPECT_EQ(hits(), 0);
    const int lines = count_logged("the owner has the bot PAUSED \u2014 the freeze/outage watcher is standing down");
    EXPECT_GE(lines, 6);
    EXPECT_LE(lines, 7);
}

TEST_F(FreezeCheck, TheLatchIsClearedByATenSecondSignalButNotATwentyFiveSecondOne) {
    process::set_manual_login_needed(true);
    signal_age(25.0);
    check(0.0);
    EXPECT_TRUE(process::manual_login_needed());
    EXPECT_EQ(beeps_, 1) << "the turn sounds the alarm";
    signal_age(10.0);
    check(0.0);
    EXPECT_FALSE(process::manual_login_needed());
}

TEST_F(FreezeCheck, ALatchSetOfflineIsClearedWhenTheInternetComesBack) {
    process::set_manual_login_needed(true);
    internet_ = false;
    check();
    EXPECT_EQ(state_.offline_while_latched, true);
    EXPECT_TRUE(process::manual_login_needed());
    internet_ = true;
    check();
    EXPECT_FALSE(process::manual_login_needed());
    EXPECT_FALSE(state_.offline_while_latched.has_value());
    EXPECT_EQ(count_logged("the internet is back \u2014 the manual-login latch was set during the outage"), 1);
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().back(), "The internet is back. Trying to recover.");
}

TEST_F(FreezeCheck, UnderTheLatchAHungWindowIsRecoveredUnlessJustKilled) {
    process::set_manual_login_needed(true);
    os->find(game_)->hung = true;
    process::set_last_kill_at(clock_->now() - 100.0);
    check(0.0);
    EXPECT_EQ(restarts_, 0) << "inside the kill cooldown";
    EXPECT_EQ(beeps_, 1);
    process::set_last_kill_at(clock_->now() - 400.0);
    check(0.0);
    EXPECT_EQ(restarts_, 1);
    EXPECT_FALSE(process::manual_login_needed());
    EXPECT_TRUE(logged("the window is now genuinely HUNG (Not Responding) \u2014 that is a freeze"));
}

TEST_F(FreezeCheck, AStuckMenuIsWarnedAfterFiveMinutesAndAgainFiveLater) {
    shared_state::BackgroundPause menu;
    check();  // the pause is first seen
    for (int s = 5; s <= 300; s += 5) check();
    EXPECT_EQ(count_logged("a menu flow has claimed the keyboard"), 0);
    check(1.0);  // 301 s
    EXPECT_TRUE(logged("a menu flow has claimed the keyboard for 5 min and the freeze watchdog is disarmed"));
    for (int s = 0; s < 299; ++s) check(1.0);
    EXPECT_EQ(count_logged("a menu flow has claimed the keyboard"), 1);
    check(2.0);
    EXPECT_EQ(count_logged("a menu flow has claimed the keyboard"), 2);
}

TEST_F(FreezeCheck, AnUnfocusedSpellIsLoggedOnceAndAHungOneGoesOn) {
    os->fg = 0;
    for (int s = 0; s <= 70; s += 5) check();
    EXPECT_EQ(count_logged("reads are silent because the BOT is paused (the game window is not focused)"), 1);
    EXPECT_EQ(hits(), 0);
    os->find(game_)->hung = true;
    check();
    EXPECT_EQ(hits(), 1) << "a hung window counts, focused or not";
}

TEST_F(FreezeCheck, ADetachedAgentCountsOnlyAfterTwoMinutes) {
    attached_ = false;
    os->find(game_)->hung = true;  // no hold for a hung window
    check();
    check(119.0);
    EXPECT_EQ(hits(), 0);
    check(2.0);
    EXPECT_EQ(hits(), 1);
}

TEST_F(FreezeCheck, AClientNeverHeardFromCountsFromItsFirstCheck) {
    signal_age(std::nullopt);
    os->find(game_)->hung = true;
    check();
    check(89.0);
    EXPECT_EQ(hits(), 0);
    check(2.0);
    EXPECT_EQ(hits(), 0) << "91 s of silence is under the 180 s threshold";
    check(90.0);
    EXPECT_EQ(hits(), 1);
}

TEST_F(FreezeCheck, ThreeVerdictsInARowAreNeededAndAStandDownStartsOver) {
    os->find(game_)->hung = true;
    check();
    check();
    signal_age(1.0);
    check();
    EXPECT_EQ(hits(), 0);
    signal_age(200.0);
    check();
    check();
    EXPECT_EQ(restarts_, 0);
    check();
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(freeze_line_.rfind("GAME FROZEN \u2014 no position, no kill and no HP reading for 2", 0), 0u) << freeze_line_;
    EXPECT_TRUE(freeze_line_.ends_with("s, process alive, window is HUNG (Not Responding). Killing and relaunching it."))
        << freeze_line_;
    EXPECT_TRUE(asked_as_frozen_) << "the relaunch was asked for a frozen client";
    EXPECT_FALSE(logged("Killing and relaunching it.")) << "the relaunch logs it as it begins, never the check before it";
    EXPECT_TRUE(heard().empty()) << "the relaunch says the freeze when it begins, never the check before it";
    EXPECT_FALSE(process::brackets::frozen_relaunch_here());
}

TEST_F(FreezeCheck, ASilentRespondingClientGetsThreeInPlaceLoginsThenTheKill) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_GT(until_action(), 0);
        EXPECT_EQ(in_place_, attempt);
        EXPECT_EQ(state_.login_tries, attempt) << "the grace window of each attempt keeps the count";
        EXPECT_TRUE(logged("Trying to log in where it stands (attempt " + std::to_string(attempt) + "/3)"));
        EXPECT_TRUE(logged("the in-place login did not take (attempt " + std::to_string(attempt) + "/3)"));
    }
    ASSERT_GT(until_action(), 0);
    EXPECT_EQ(in_place_, 3);
    EXPECT_EQ(restarts_, 1);
    EXPECT_TRUE(freeze_line_.ends_with("process alive, hung-state unknown. Killing and relaunching it.")) << freeze_line_;
}

TEST_F(FreezeCheck, TheInPlaceAnswersEndTheVerdictTheirOwnWay) {
    in_place_answer_ = LoginResult::no_login_needed;
    ASSERT_GT(until_action(), 0);
    EXPECT_TRUE(logged("the character is already in the world, so there was nothing to log in \u2014 but it is still "
                       "reporting nothing, so this is NOT fixed (attempt 1/3)"));
    EXPECT_EQ(restarts_, 0);
    in_place_answer_ = LoginResult::logged_in;
    ASSERT_GT(until_action(), 0);
    EXPECT_TRUE(logged("logged back in \u2014 farming resumes"));
    EXPECT_FALSE(state_.login_tries.has_value()) << "a login that took forgives the attempts";
}

// The recovery lock is held elsewhere (the reader's watch ladder, a death recovery, a relaunch on
// another thread): the in-place login refuses without trying, and a refusal is no attempt. Five
// minutes of refusals once climbed the ladder to a relaunch of the healthy client, each refusal
// announced to the user as an attempt.
TEST_F(FreezeCheck, ARefusedInPlaceLoginIsNoAttemptAndRelaunchesNothing) {
    auto real = process::login_in_place_hook().install({});
    login_answers({LoginResult::failed});
    std::optional<SingleFlight::Guard> elsewhere;
    elsewhere.emplace(process::brackets::recovery_flight());
    ASSERT_TRUE(*elsewhere);
    for (int i = 0; i < 60; ++i) check();  // 300 s: twenty verdicts
    EXPECT_EQ(logins_, 0u);
    EXPECT_EQ(restarts_, 0) << "a healthy client is never relaunched for refusals";
    EXPECT_FALSE(state_.login_tries.has_value()) << "no attempt counted";
    EXPECT_EQ(count_logged("Trying to log in where it stands"), 0);
    EXPECT_EQ(count_logged("the in-place login did not take"), 0);
    EXPECT_TRUE(heard().empty()) << "no attempt is announced that never began";
    const int refusals = count_logged("an in-place login could not begin");
    EXPECT_GE(refusals, 4) << "the refusal is logged";
    EXPECT_LE(refusals, 6) << "once a minute at most";

    elsewhere.reset();
    for (int i = 0; i < 6 && logins_ == 0; ++i) check();
    EXPECT_EQ(logins_, 1u);
    EXPECT_EQ(state_.login_tries, 1) << "the first attempt that began is attempt 1";
    EXPECT_TRUE(logged("Trying to log in where it stands (attempt 1/3)"));
    EXPECT_TRUE(logged("the in-place login did not take (attempt 1/3)"));
    EXPECT_EQ(heard_soon(1), std::vector<std::string>{"Trying to log back in."});
    EXPECT_EQ(restarts_, 0);
}

// The reader's core froze on the hung game window: the line that announces the in-place login hangs
// in it. The login, which holds the recovery lock and checks that reader next, must not wait on it.
TEST_F(FreezeCheck, AnInPlaceLoginDoesNotWaitOnItsLineInAFrozenReader) {
    auto real = process::login_in_place_hook().install({});
    std::atomic<bool> logged_in{false};
    process::set_login_callback([&] {
        logged_in.store(true);
        return LoginResult::failed;
    });
    std::atomic<bool> login_ran_while_the_line_hung{false};
    speech_->on_speak = [&](const std::string& text) {
        if (text != "Trying to log back in.") return;
        for (int i = 0; i < 300 && !logged_in.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        login_ran_while_the_line_hung.store(logged_in.load());
    };
    for (int i = 0; i < 12 && !logged_in.load(); ++i) check();
    ASSERT_TRUE(logged_in.load()) << "the in-place login began";
    EXPECT_EQ(heard_soon(1), std::vector<std::string>{"Trying to log back in."});
    for (int i = 0; i < 500 && !login_ran_while_the_line_hung.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(login_ran_while_the_line_hung.load()) << "the login waited for its own line";
}

TEST_F(FreezeCheck, TheKillPathWaitsOutTheCooldownWithALineAMinute) {
    os->find(game_)->hung = true;
    process::set_last_kill_at(clock_->now() - 100.0);
    for (int i = 0; i < 24; ++i) check();  // two minutes: 8 verdicts
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(count_logged("but the game was already killed+relaunched "), 2);
    EXPECT_TRUE(logged("s ago \u2014 waiting out the 300s cooldown instead of killing it again"));
}

}  // namespace
}  // namespace corvel::testing
