// The movement-freeze alarm on a manual clock: when the rule passes, what rules the alarm out (a
// death recovery, a dead character, a game that stopped answering), the spoken alarm and the rejoin
// thread, and the window counting walking time only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "base/sync.h"
#include "base/threads.h"
#include "earcons/earcons.h"
#include "gamehp/gamehp.h"
#include "navigation/hooks.h"
#include "navigation/walk_freeze.h"
#include "navigation/wall_queries.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {

namespace nav = corvel::navigation;

class FreezeTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        nav::detail::reset_freeze_window();
        seams_.install(earcons::alarm_beep_hook(), [this] { ++beeps_; });
        seams_.install(shared_state::restart_and_login_hook(), [this](bool force) {
            forced_ = force;
            ++rejoins_;
            rejoined_.set();
            if (rejoin_fails_) throw corvel::RuntimeError("launcher missing");
            return true;
        });
        seams_.install(gamehp::hp_read_hook(), [this] { return memory_hp_; });
        seams_.install(nav::death_recovering_hook(), [this] { return dying_; });
    }
    void TearDown() override {
        // A rejoin thread this test started may not have run yet: let it reach this test's seam, not the
        // next test's.
        wait_for_rejoin_threads();
        seams_.restore_all();
        nav::detail::reset_freeze_window();
        LoggerTest::TearDown();
    }

    // Polls on one tile every `every` seconds for `secs` seconds, keys in turn, the game answering.
    void hold(TilePos t, double secs, std::vector<std::string> keys, bool replied = true, double every = 0.5) {
        for (double done = 0.0; done < secs; done += every) {
            clock_->advance(every);
            nav::note_movement(t.x, t.y, keys[static_cast<std::size_t>(done / every) % keys.size()], replied);
        }
    }
    void poll(TilePos t, const std::string& key, bool replied = true) { nav::note_movement(t.x, t.y, key, replied); }

    int alarms() {
        int n = 0;
        for (const auto& line : file_lines())
            if (line.find("ALARM \u2014 cannot move") != std::string::npos) ++n;
        return n;
    }
    int count(const std::string& part) {
        int n = 0;
        for (const auto& line : file_lines())
            if (line.find(part) != std::string::npos) ++n;
        return n;
    }
    bool logged(const std::string& part) {
        for (const auto& line : file_lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    static void wait_for_rejoin_threads() {
        for (int i = 0; i < 500; ++i) {
            const auto names = threads::live_names();
            if (std::find(names.begin(), names.end(), nav::REJOIN_THREAD_NAME) == names.end()) return;
            Event().wait(0.01);
        }
        ADD_FAILURE() << "a rejoin thread never ended";
    }
    bool rejoin_started() { return rejoined_.wait(2.0); }
    bool rejoin_stays_away() { return !rejoined_.wait(0.3); }

    Seams seams_;
    std::atomic<int> beeps_{0};
    std::atomic<int> rejoins_{0};
    std::atomic<bool> forced_{false};
    std::atomic<bool> rejoin_fails_{false};
    Event rejoined_;
    std::optional<long long> memory_hp_;
    bool dying_ = false;
    const TilePos tile_{40, 57};
};

TEST_F(FreezeTest, ACharacterThatMovesEveryPollNeverRaisesTheAlarm) {
    for (int i = 0; i < 400; ++i) {
        clock_->advance(0.5);
        poll({i, 57}, i % 2 ? "d" : "s");
    }
    EXPECT_EQ(alarms(), 0);
    EXPECT_EQ(nav::movement_frozen_for(), 0.0);
}

TEST_F(FreezeTest, ThePollThatOpensAWindowAddsNoKeyAndNoCount) {
    poll(tile_, "w");
    poll(tile_, "w");
    poll(tile_, "a");
    const auto w = nav::detail::freeze_window();
    EXPECT_EQ(w.dirs, (std::set<std::string>{"w", "a"}));
    EXPECT_EQ(w.presses, 2);
}

TEST_F(FreezeTest, TwoKeysNeedNinetySecondsThreeKeysFortyFive) {
    poll(tile_, "d");
    hold(tile_, 60.0, {"d", "s"});
    EXPECT_EQ(alarms(), 0);
    hold(tile_, 30.0, {"d", "s"});
    EXPECT_EQ(alarms(), 1);

    nav::detail::reset_freeze_window();
    poll({41, 57}, "d");
    hold({41, 57}, 44.5, {"d", "s", "w"});
    EXPECT_EQ(alarms(), 1);
    hold({41, 57}, 0.5, {"d"});
    EXPECT_EQ(alarms(), 2);
    EXPECT_NEAR(nav::movement_frozen_for(), 45.0, 1e-6);
}

TEST_F(FreezeTest, TheAlarmSpeaksBeepsAndRejoinsWithForce) {
    poll(tile_, "d");
    hold(tile_, 90.0, {"d"});
    ASSERT_TRUE(rejoin_started());
    EXPECT_TRUE(forced_.load());
    EXPECT_EQ(beeps_.load(), 1);
    EXPECT_TRUE(logged("ALARM \u2014 cannot move: 180 movement keys in 1 directions from tile (40, 57) over 90s without "
                       "moving one step, while the game keeps answering."));
    EXPECT_EQ(speech_->spoken(),
              std::vector<std::string>{"Alarm. The bot has been unable to walk for 2 minutes. The game is still "
                                       "responding, so the server has stopped moving your character. Rejoining the "
                                       "server now."});
    // Within the window the next alarm comes 120 s later at the earliest.
    hold(tile_, 119.0, {"d"});
    EXPECT_EQ(alarms(), 1);
    hold(tile_, 1.0, {"d"});
    EXPECT_EQ(alarms(), 2);
}

TEST_F(FreezeTest, SpokenMinutesRoundHalvesToEvenAndAreAtLeastOne) {
    struct Case {
        double secs;
        const char* minutes;
    } cases[] = {{45.0, "for 1 minutes"}, {90.0, "for 2 minutes"}, {150.0, "for 2 minutes"}, {210.0, "for 4 minutes"}};
    for (const auto& c : cases) {
        nav::detail::reset_freeze_window();
        speech_->record->spoken.clear();
        poll(tile_, "d");
        poll(tile_, "s");
        poll(tile_, "w");
        clock_->advance(c.secs);
        poll(tile_, "a");
        ASSERT_EQ(speech_->spoken().size(), 1u) << c.secs;
        EXPECT_NE(speech_->spoken()[0].find(c.minutes), std::string::npos) << speech_->spoken()[0];
    }
}

TEST_F(FreezeTest, AGameThatStoppedAnsweringRaisesNothingButTheRuleWaitsItsRepeat) {
    poll(tile_, "d", false);
    hold(tile_, 90.0, {"d"}, false);
    EXPECT_EQ(alarms(), 0);
    EXPECT_EQ(beeps_.load(), 0);
    const double said = nav::detail::freeze_window().said;
    EXPECT_GT(said, 0.0);
    // Memory HP of a living character shows the game is there: the next test of the rule, 120 s on.
    memory_hp_ = 4100;
    hold(tile_, 119.0, {"d"}, false);
    EXPECT_EQ(alarms(), 0);
    hold(tile_, 1.0, {"d"}, false);
    EXPECT_EQ(alarms(), 1);
}

TEST_F(FreezeTest, ADeadCharacterOrADeathRecoveryIsNoFreeze) {
    memory_hp_ = 0;
    poll(tile_, "d");
    hold(tile_, 90.0, {"d"});
    EXPECT_TRUE(logged("not moving because the character is DEAD, not because the server refuses"));
    EXPECT_EQ(alarms(), 0);
    EXPECT_EQ(beeps_.load(), 0);

    nav::detail::reset_freeze_window();
    memory_hp_.reset();
    dying_ = true;
    poll(tile_, "d");
    hold(tile_, 90.0, {"d"});
    EXPECT_EQ(alarms(), 0);
    EXPECT_EQ(beeps_.load(), 0);
    EXPECT_TRUE(rejoin_stays_away());
}

// A walk that presses again and again into the one tile it has itself found blocked (crates the map
// data lacks) is stuck on its own route: the server still moves it, and a rejoin would kill a healthy
// game. Refusals on fresh tiles in several directions are still the server's.
TEST_F(FreezeTest, PressingIntoATileTheWalkFoundBlockedIsNotTheServer) {
    const std::string own_line =
        "not moving because the walk keeps pressing into (41, 57), a tile it has itself found blocked, not because "
        "the server refuses";
    struct Case {
        const char* what;
        std::vector<std::string> fresh_keys;  // pressed once each before the walk records their tiles
        bool recorded;                        // the walk then finds the tiles ahead blocked
        std::vector<std::string> then_keys;   // pressed for 90 s after
        bool alarm;
    } cases[] = {
        {"the same crate, pressed again after it was found", {"d"}, true, {"d"}, false},
        {"found blocked before the first press", {}, true, {"d"}, false},
        {"refused on fresh tiles all round", {"d", "s", "w"}, true, {"d", "s", "w"}, true},
        {"two fresh refusals, then one of them again", {"d", "s"}, true, {"d"}, true},
        {"never found blocked", {}, false, {"d"}, true},
    };
    for (const Case& c : cases) {
        nav::detail::reset_freeze_window();
        nav::clear_recent_obstacles();
        rejoined_.clear();
        const int alarms_before = alarms(), own_before = count(own_line), rejoins_before = rejoins_.load();
        poll(tile_, "d");
        for (const std::string& k : c.fresh_keys) {
            clock_->advance(0.5);
            poll(tile_, k);
        }
        if (c.recorded) nav::note_recent_blocked({{41, 57}, {40, 58}, {40, 56}});
        hold(tile_, 90.0, c.then_keys);
        EXPECT_EQ(alarms() - alarms_before, c.alarm ? 1 : 0) << c.what;
        EXPECT_EQ(count(own_line) - own_before, c.alarm ? 0 : 1) << c.what;
        if (c.alarm) {
            EXPECT_TRUE(rejoin_started()) << c.what;
        } else {
            EXPECT_TRUE(rejoin_stays_away()) << c.what;
            EXPECT_EQ(rejoins_.load(), rejoins_before) << c.what;
        }
        wait_for_rejoin_threads();
    }
    nav::clear_recent_obstacles();
}

TEST_F(FreezeTest, WithoutAutoRestartTheAlarmSoundsAndNobodyRejoins) {
    settings({{"auto_restart", "false"}});
    poll(tile_, "d");
    hold(tile_, 90.0, {"d"});
    EXPECT_EQ(alarms(), 1);
    EXPECT_EQ(beeps_.load(), 1);
    EXPECT_TRUE(rejoin_stays_away());
}

TEST_F(FreezeTest, AFailedRejoinIsLoggedWithItsError) {
    rejoin_fails_ = true;
    poll(tile_, "d");
    hold(tile_, 90.0, {"d"});
    ASSERT_TRUE(rejoin_started());
    for (int i = 0; i < 200 && !logged("could not rejoin automatically: launcher missing"); ++i) Event().wait(0.01);
    EXPECT_TRUE(logged("could not rejoin automatically: launcher missing"));
}

// The time between two stretches of walking is no freeze: a shop visit, a fight under the walk pause.
TEST_F(FreezeTest, StandingStillBetweenLegsDoesNotCount) {
    poll(tile_, "d");
    hold(tile_, 10.0, {"d", "s", "w"});
    clock_->advance(600.0);              // ten minutes on the tile with no leg walking
    nav::freeze_window_resume();         // the next leg starts
    hold(tile_, 5.0, {"d", "s", "w"});
    EXPECT_EQ(alarms(), 0);
    EXPECT_NEAR(nav::movement_frozen_for(), 15.0, 1e-6);
    // The walking time itself still adds up across legs: a real freeze is found.
    hold(tile_, 30.0, {"d", "s", "w"});
    EXPECT_EQ(alarms(), 1);
}

TEST_F(FreezeTest, AResumeWithoutAnOpenWindowChangesNothing) {
    nav::freeze_window_resume();
    EXPECT_EQ(nav::detail::freeze_window().tile, std::nullopt);
    poll(tile_, "d");
    const double since = nav::detail::freeze_window().since;
    nav::freeze_window_resume();  // no time passed since the last poll
    EXPECT_EQ(nav::detail::freeze_window().since, since);
}

}  // namespace corvel::testing
