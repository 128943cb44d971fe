// The self-check on a manual clock: the ten-minute grace, the four checks and their thresholds, the
// offline cycle holding the others, the spoken rhythm of a failing check, and one checking thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../logger/logger_fixture.h"
#include "base/threads.h"
#include "patrol/vision_monsters.h"
#include "process/process.h"
#include "selfcheck/selfcheck.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "stats/record_state.h"
#include "stats/stats.h"

namespace corvel::testing {
namespace {

class SelfCheck : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        selfcheck::reset_for_tests();
        stats::detail::forget_record();
        shared_state::game_disconnected.clear();
        shared_state::login_in_progress.clear();
        internet_.emplace(process::host_internet_up_hook().install([this](double) { return internet_up_; }));
        place(0, 0);
        saved_hunt_ = patrol::hunt_state();
        hunting(true);  // a farming run, unless a test says otherwise
    }
    void TearDown() override {
        selfcheck::stop();
        internet_.reset();
        shared_state::game_disconnected.clear();
        shared_state::login_in_progress.clear();
        place(0, 0);
        patrol::set_hunt_state(saved_hunt_);
        stats::detail::forget_record();
        selfcheck::reset_for_tests();
        LoggerTest::TearDown();
    }
    // A run that has been up `up` seconds, shaped by `edit`.
    void run_up(double up, const std::function<void(stats::Record&)>& edit = nullptr) {
        stats::reset();
        auto& st = stats::detail::record_state();
        std::lock_guard g(st.m);
        st.record->run_start = clock::monotonic() - up;
        if (edit) edit(*st.record);
    }
    // `n` kills in the last `span` seconds, evenly spaced, the newest now.
    static void kills_within(stats::Record& r, int n, double span) {
        const double now = clock::monotonic();
        for (int i = n - 1; i >= 0; --i) r.kill_times.push_back(now - span * i / std::max(1, n));
        r.kills += n;
    }
    void place(int x, int y) {
        std::lock_guard g(shared_state::info_lock);
        shared_state::store_tile_locked(x, y);
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.find("[selfcheck] ") != std::string::npos) out.push_back(text::lstrip(l.substr(l.find("[selfcheck] ") + 12)));
        return out;
    }
    bool said(const std::string& text) {
        for (const auto& s : speech_->spoken())
            if (s == text) return true;
        return false;
    }
    void settle_logs() { logger::flush(); }
    static void hunting(bool on) {
        patrol::HuntState h = patrol::hunt_state();
        h.enabled = on;
        patrol::set_hunt_state(h);
    }

    patrol::HuntState saved_hunt_;
    bool internet_up_ = true;
    std::optional<Hook<bool(double)>::Installation> internet_;
};

TEST_F(SelfCheck, NothingIsJudgedInTheFirstTenMinutesNorWithoutARecord) {
    selfcheck::check_once();
    run_up(590);
    selfcheck::check_once();
    settle_logs();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(selfcheck::strikes("rate"), 0);
}

// A script that stands still or runs errands with care off never meant to farm: twenty minutes of no
// kills on one tile say nothing. Once it farms, the grace and the rate window count from then.
TEST_F(SelfCheck, ARunIsJudgedOnlyOnceItFarmsAndFromThen) {
    hunting(false);
    run_up(1200);
    place(60, 60);
    for (int i = 0; i < 4; ++i) selfcheck::check_once();
    settle_logs();
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(speech_->spoken().empty());

    hunting(true);  // the hunt begins after the latest idle cycle: ten minutes of grace from there
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("rate"), 0);
    EXPECT_EQ(selfcheck::strikes("stuck"), 0);
    settle_logs();
    EXPECT_TRUE(lines().empty());
}

TEST_F(SelfCheck, AHuntOnFromTheRunsStartIsJudgedAtOnce) {
    hunting(false);
    run_up(610, [](stats::Record& r) { kills_within(r, 2, 300); });
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("rate"), 0) << "no patrol, no hunt: not judged";
    selfcheck::reset_for_tests();
    hunting(true);
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("rate"), 1) << "farming from the run's start: judged at once";
}

TEST_F(SelfCheck, ALowRateAfterTenMinutesIsReportedAndSpoken) {
    run_up(610, [](stats::Record& r) { kills_within(r, 2, 300); });
    selfcheck::check_once();
    settle_logs();
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().front(),
              "only 2 kills in the last 10 minutes (12 an hour). A working run does 150 to 290. (failed 1 check(s) in a row)");
    EXPECT_TRUE(said("Only 2 kills in 10 minutes. Something is wrong."));
}

TEST_F(SelfCheck, TheRateMustFallBelowTwentyAnHour) {
    struct Case {
        int kills;
        bool reported;
    };
    for (const Case c : {Case{5, false}, Case{4, true}}) {
        run_up(3600, [&](stats::Record& r) { kills_within(r, c.kills, 500); });
        selfcheck::reset_for_tests();
        selfcheck::check_once();
        EXPECT_EQ(selfcheck::strikes("rate"), c.reported ? 1 : 0) << c.kills;
    }
}

TEST_F(SelfCheck, HeavyShoppingWithATripOpenIsTheRestockReportNotTheRateOne) {
    struct Case {
        double up;
        bool trip_open;
        int restock, rate;
    };
    for (const Case c : {Case{3600, true, 1, 0}, Case{3600, false, 0, 0}, Case{1700, true, 0, 0}}) {
        run_up(c.up, [&](stats::Record& r) {
            r.restock_secs = c.up * 0.7 - (c.trip_open ? 100 : 0);
            if (c.trip_open) r.restock_started = clock::monotonic() - 100;
        });
        selfcheck::reset_for_tests();
        selfcheck::check_once();
        EXPECT_EQ(selfcheck::strikes("restock"), c.restock) << c.up << c.trip_open;
        EXPECT_EQ(selfcheck::strikes("rate"), c.rate) << c.up << c.trip_open;
    }
    settle_logs();
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines().front().find("70% of this run has gone on restock trips"), std::string::npos) << lines().front();
}

TEST_F(SelfCheck, WastedFightsNeedFortyFightsAndThreeTimesTheKills) {
    struct Case {
        long long kills, gone;
        int strikes;
    };
    for (const Case c : {Case{30, 95, 1}, Case{10, 29, 0}, Case{30, 90, 0}}) {
        run_up(3600, [&](stats::Record& r) {
            kills_within(r, 20, 500);
            r.kills = c.kills;
            r.gone = c.gone;
        });
        selfcheck::reset_for_tests();
        selfcheck::check_once();
        EXPECT_EQ(selfcheck::strikes("wasted"), c.strikes) << c.kills << "/" << c.gone;
    }
}

TEST_F(SelfCheck, ACharacterOnOneTileIsStuckFromTheFirstCheckFiveMinutesAfterSeeingIt) {
    run_up(3600, [](stats::Record& r) { kills_within(r, 20, 500); });
    place(412, 96);
    selfcheck::check_once();  // first sight
    clock_->advance(240);
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("stuck"), 0);
    clock_->advance(120);
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("stuck"), 1);
    settle_logs();
    ASSERT_FALSE(lines().empty());
    EXPECT_NE(lines().back().find("the character has been on tile (412, 96) for 6 minutes."), std::string::npos)
        << lines().back();
    place(413, 96);
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("stuck"), 0);
}

TEST_F(SelfCheck, NoKnownPositionIsNeverStuck) {
    run_up(3600, [](stats::Record& r) { kills_within(r, 20, 500); });
    for (int i = 0; i < 5; ++i) {
        selfcheck::check_once();
        clock_->advance(120);
    }
    EXPECT_EQ(selfcheck::strikes("stuck"), 0);
}

TEST_F(SelfCheck, AnUnreachableWorldHoldsTheOtherChecksAndNamesWhy) {
    struct Case {
        bool login, disconnected, internet;
        const char* why;
    };
    for (const Case c : {Case{false, true, true, "the game is disconnected from the server"},
                         Case{false, true, false, "this computer has no internet"},
                         Case{true, false, true, "the bot is logging back in"}}) {
        c.login ? shared_state::login_in_progress.set() : shared_state::login_in_progress.clear();
        c.disconnected ? shared_state::game_disconnected.set() : shared_state::game_disconnected.clear();
        internet_up_ = c.internet;
        EXPECT_EQ(selfcheck::world_unreachable().value_or("none"), c.why);
    }
    shared_state::login_in_progress.clear();
    shared_state::game_disconnected.set();
    internet_up_ = true;
    run_up(3600);  // no kills: the rate would trip
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("rate"), 0);
    EXPECT_EQ(selfcheck::strikes("offline"), 1);
    settle_logs();
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(),
              "not farming because the game is disconnected from the server. Nothing here is a bot fault while the "
              "world is unreachable, so the other checks are held until it is back. (failed 1 check(s) in a row)");
    EXPECT_TRUE(said("Not farming: the game is disconnected from the server."));
    shared_state::game_disconnected.clear();
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("offline"), 0);
    EXPECT_EQ(selfcheck::strikes("rate"), 1);
}

TEST_F(SelfCheck, AClosedGameOrARelaunchHoldsEveryCheckWithoutAWord) {
    run_up(3600);  // no kills: the rate would trip
    process::set_game_gone(true);
    selfcheck::check_once();
    process::set_game_gone(false);
    EXPECT_EQ(selfcheck::strikes("rate"), 0);
    EXPECT_TRUE(speech_->spoken().empty()) << "the process watcher has said what is wrong";
    settle_logs();
    EXPECT_TRUE(lines().empty());
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("rate"), 1) << "the game back, the checks run again";
}

TEST_F(SelfCheck, AFailingCheckSpeaksItsFirstThreeCyclesAndEveryFifteenth) {
    for (int cycle = 1; cycle <= 15; ++cycle) {
        speech_->record->spoken.clear();
        selfcheck::speak_and_log("rate", "msg", "Short.");
        const bool spoken = cycle <= 3 || cycle == 15;
        EXPECT_EQ(said("Short."), spoken) << cycle;
        const std::string wrong = "This has been wrong for " + std::to_string(2 * cycle) + " minutes and is not getting better.";
        EXPECT_EQ(said(wrong), spoken && cycle >= 2) << cycle;
    }
    settle_logs();
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(), "this has now failed 15 checks in a row over 30 minutes and is not recovering.");
}

TEST_F(SelfCheck, APassingCheckStartsItsCountAgain) {
    run_up(3600);
    selfcheck::check_once();
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("rate"), 2);
    run_up(3600, [](stats::Record& r) { kills_within(r, 20, 500); });
    selfcheck::check_once();
    EXPECT_EQ(selfcheck::strikes("rate"), 0);
}

TEST_F(SelfCheck, TheSettingOffStartsNothing) {
    config::set("selfcheck", false);
    selfcheck::start();
    EXPECT_FALSE(selfcheck::running());
    settle_logs();
    EXPECT_TRUE(lines().empty());
}

TEST_F(SelfCheck, AStopAndAStartLeaveOneCheckingThread) {
    selfcheck::start();
    selfcheck::stop();
    selfcheck::start();
    selfcheck::start();
    EXPECT_TRUE(selfcheck::running());
    int alive = 0;
    for (const auto& n : threads::live_names()) alive += n == "corvel-selfcheck";
    EXPECT_EQ(alive, 1);
    settle_logs();
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(),
              "watching: kills per hour, whether the character moves, whether fights end in kills, and how much of the "
              "run is shopping. Checked every 2 minutes.");
    selfcheck::stop();
}

}  // namespace
}  // namespace corvel::testing
