// Session budgets on a manual clock: the farm-hours rule, the public budgets with their stale guard
// and reason order, and the finishing flag set once per run. The hand-over to the real ride home is
// in test_ride_home.cpp.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "actions/public_time.h"
#include "base/errors.h"
#include "base/hook.h"
#include "patrol/neighbours.h"
#include "session/budgets.h"

namespace corvel::testing {
namespace {

class Budgets : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        session::reset_session_budgets();
        seams_.install(session::farming_seconds_hook(), [this] { return farmed_; });
        seams_.install(session::last_kill_age_hook(), [this] { return kill_age_; });
        seams_.install(patrol::neighbours::set_result_hook(), [this](std::string_view r) { results_.emplace_back(r); });
        seams_.install(session::public_time_hook(), [this] { return reading_; });
        seams_.install(session::ride_home_and_stop_hook(), [this] {
            ++rides_;
            throw ScriptExit{"", 0};
        });
    }
    void TearDown() override {
        seams_.restore_all();
        session::reset_session_budgets();
        LoggerTest::TearDown();
    }
    // True when the check ended the run.
    bool check() {
        try {
            session::maybe_finish_public_farm();
            return false;
        } catch (const ScriptExit& e) {
            EXPECT_EQ(e.code, 0);
            return true;
        }
    }
    std::vector<std::string> public_lines() {
        logger::flush();
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.find("[public] ") != std::string::npos) out.push_back(text::lstrip(l.substr(l.find("[public] ") + 9)));
        return out;
    }
    session::PublicTime reading(double left, double age, double consumed = 0) {
        return {left, consumed, clock::monotonic() - age};
    }

    Seams seams_;
    double farmed_ = 0, kill_age_ = std::numeric_limits<double>::infinity();
    std::optional<session::PublicTime> reading_;
    std::vector<std::string> results_;
    int rides_ = 0;
};

TEST_F(Budgets, FarmHoursEndWithAFreshKillOrTenMinutesPastTheBudget) {
    struct Case {
        double farmed, kill_age;
        bool ends;
    };
    config::set("farm_stop_after_hours", 2.0);
    for (const Case c : {Case{7200, 100, true}, Case{7200, 200, false}, Case{7800, 1e9, true}, Case{7199, 1, false}}) {
        session::reset_session_budgets();
        farmed_ = c.farmed;
        kill_age_ = c.kill_age;
        EXPECT_EQ(check(), c.ends) << c.farmed << " " << c.kill_age;
    }
    ASSERT_FALSE(results_.empty());
    EXPECT_EQ(results_.front(), "farm-hours budget \u2014 2h of farming done");
    ASSERT_FALSE(public_lines().empty());
    EXPECT_EQ(public_lines().front(),
              "FARM-HOURS BUDGET USED \u2014 2.00h of actual farming (budget 2h). Riding to the city and stopping the "
              "script.");
}

TEST_F(Budgets, TheMasterSwitchOffEndsNothing) {
    config::set("public_farm_stop", false);
    config::set("farm_stop_after_hours", 2.0);
    farmed_ = 9000;
    reading_ = reading(0, 10);
    EXPECT_FALSE(check());
    EXPECT_EQ(rides_, 0);
}

TEST_F(Budgets, AStaleZeroIsAGuessUntilAFreshReadingConfirmsIt) {
    reading_ = reading(0, 31 * 60);
    EXPECT_FALSE(check());
    EXPECT_FALSE(check());
    auto lines = public_lines();
    ASSERT_EQ(lines.size(), 2u);  // one line per 300 s; the flush tells the one it folded
    EXPECT_NE(lines[1].find("(+1 more in"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[0].rfind("the drop-time estimate says zero, but the panel has not been read for 31 minutes", 0), 0u)
        << lines[0];
    reading_ = reading(0, 5);
    EXPECT_TRUE(check());
    ASSERT_FALSE(results_.empty());
    EXPECT_EQ(results_.back(), "public-area timer \u2014 the public-area drop time reached zero");
}

TEST_F(Budgets, TheFloorIsTheReasonBeforeZeroAndTheBudget) {
    config::set("farm_public_stop_when_left", 0.5);
    config::set("farm_public_hours", 6.5);
    reading_ = reading(0, 5, 7 * 3600);
    EXPECT_TRUE(check());
    ASSERT_FALSE(results_.empty());
    EXPECT_EQ(results_.back(),
              "public-area timer \u2014 the public-area drop time is down to 0.00h, at or below the 0.5h floor you set");
    session::reset_session_budgets();
    config::set("farm_public_stop_when_left", 0.0);
    EXPECT_TRUE(check());
    ASSERT_FALSE(results_.empty());
    EXPECT_EQ(results_.back(), "public-area timer \u2014 the configured 6.5 hours of public-area time are used");
}

TEST_F(Budgets, AFinishHappensOncePerRunAndARunStartClearsIt) {
    config::set("farm_stop_after_hours", 1.0);
    farmed_ = 3600;
    kill_age_ = 5;
    EXPECT_TRUE(check());
    EXPECT_TRUE(session::public_farm_finishing());
    EXPECT_FALSE(check());  // returns at once
    EXPECT_EQ(rides_, 1);
    session::reset_session_budgets();  // the next run
    EXPECT_TRUE(check());
    EXPECT_EQ(rides_, 2);
}

TEST_F(Budgets, WithoutAReadingOnlyTheFarmHoursBudgetWorks) {
    config::set("farm_public_hours", 1.0);
    EXPECT_FALSE(check());
    EXPECT_TRUE(public_lines().empty());
}

TEST(PublicTimeReading, TheBudgetsReadTheCharacterPanelsRowOnceOneWasHeard) {
    clock::ScopedManualClock manual;
    actions::detail::forget_public_time();
    EXPECT_FALSE(session::public_time_hook()().has_value()) << "no row heard: the budgets stay inert";
    actions::note_public_time("public area drop 1 hour 5 minutes 30 seconds remaining");
    const double heard_at = clock::monotonic();
    manual->advance(30.0);
    const std::optional<session::PublicTime> pt = session::public_time_hook()();
    ASSERT_TRUE(pt.has_value());
    EXPECT_DOUBLE_EQ(pt->read_at, heard_at);
    EXPECT_NEAR(pt->left, 3930.0 - 30.0, 1e-6);
    EXPECT_NEAR(pt->consumed, 30.0, 1e-6);
    actions::detail::forget_public_time();
}

}  // namespace
}  // namespace corvel::testing
