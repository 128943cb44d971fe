// The run record on a manual clock: an empty record ignores every note and answers zero; confirmed
// kills alone feed the count, the window and the rate; the three brackets share one rule; the reason
// the run ended is first-writer-wins and the notes keep their first arrival.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "stats/record_state.h"
#include "stats/stats.h"

namespace corvel::testing {

namespace {

struct StatsRecord : ::testing::Test {
    clock::ScopedManualClock manual;
    void SetUp() override { stats::detail::forget_record(); }
    void TearDown() override { stats::detail::forget_record(); }
    // Moves the clock to `t` seconds after the reset.
    void at(double t) { manual->set(start_ + t); }
    void reset_now() {
        start_ = clock::monotonic();
        stats::reset();
    }
    double start_ = 0.0;
};

TEST_F(StatsRecord, EveryOperationOnTheEmptyRecordIsANoOpOrItsZeroAnswer) {
    const std::vector<std::pair<const char*, std::function<void()>>> notes = {
        {"note_kill", [] { stats::note_kill(); }},
        {"note_kill gone", [] { stats::note_kill(true); }},
        {"note_restock", [] { stats::note_restock(); }},
        {"note_repair", [] { stats::note_repair(); }},
        {"note_chest", [] { stats::note_chest(); }},
        {"note_death", [] { stats::note_death(); }},
        {"set_result", [] { stats::set_result("bag full"); }},
        {"add_result_note", [] { stats::add_result_note("ride home failed"); }},
        {"note_paused", [] { stats::note_paused(true); }},
        {"note_restock_trip", [] { stats::note_restock_trip(true); }},
        {"note_locked", [] { stats::note_locked(true); }},
        {"note_gold", [] { stats::note_gold(100); }},
        {"note_drop", [] { stats::note_drop("arnebia"); }},
        {"note_unknown_item", [] { stats::note_unknown_item("gold coins"); }},
    };
    for (const auto& [name, note] : notes) {
        note();
        EXPECT_FALSE(stats::record().has_value()) << name;
    }
    manual->advance(100.0);
    EXPECT_EQ(stats::kill_count(), 0);
    EXPECT_EQ(stats::kills(), std::nullopt);
    EXPECT_EQ(stats::recent_rate(), 0.0);
    EXPECT_EQ(stats::farming_seconds(), 0.0);
    EXPECT_TRUE(std::isinf(stats::last_kill_age()));
    EXPECT_EQ(stats::value_summary(), "");
}

TEST_F(StatsRecord, AVanishedTargetIsCountedApartAndNeverAsAKill) {
    reset_now();
    at(10.0);
    stats::note_kill(true);
    const auto r = stats::record();
    EXPECT_EQ(r->gone, 1);
    EXPECT_EQ(r->kills, 0);
    EXPECT_EQ(r->last_kill, 0.0);
    EXPECT_TRUE(r->kill_times.empty());
    EXPECT_EQ(stats::kills(), 0);
    EXPECT_EQ(stats::recent_rate(), 0.0);
    EXPECT_TRUE(std::isinf(stats::last_kill_age()));
}

TEST_F(StatsRecord, RecentRateDividesByTheUptimeUntilTheWindowIsFull) {
    struct Case {
        const char* name;
        std::vector<double> kills;  // seconds after the reset
        double asked_at;
        double rate;
    } cases[] = {
        {"three kills asked at 30 s", {5, 10, 20}, 30.0, 3 * 3600.0 / 30.0},
        {"one kill asked at half a second: the divisor is one second", {0.2}, 0.5, 3600.0},
        {"twelve kills in the last ten minutes of twenty", {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 610, 620, 630,
                                                          640, 650, 700, 800, 900, 1000, 1100, 1150, 1190},
         1200.0, 12 * 3600.0 / 600.0},
        {"no kill", {}, 100.0, 0.0},
    };
    for (const auto& c : cases) {
        reset_now();
        for (double t : c.kills) {
            at(t);
            stats::note_kill();
        }
        at(c.asked_at);
        EXPECT_DOUBLE_EQ(stats::recent_rate(), c.rate) << c.name;
        EXPECT_EQ(stats::kill_count(), static_cast<long long>(c.kills.size())) << c.name;
    }
}

TEST_F(StatsRecord, TheWindowIsTrimmedAtConfirmedKillsOnlyAndKeepsAKillExactlySixHundredSecondsOld) {
    reset_now();
    at(0.0);
    stats::note_kill();
    at(700.0);
    stats::note_kill();
    EXPECT_EQ(stats::record()->kill_times, (std::deque<double>{start_ + 700.0}));

    at(1300.0);
    stats::note_kill(true);  // a vanish trims nothing
    EXPECT_EQ(stats::record()->kill_times.size(), 1u);
    stats::note_kill();  // the kill at 700 s is exactly 600 s old: it stays
    EXPECT_EQ(stats::record()->kill_times, (std::deque<double>{start_ + 700.0, start_ + 1300.0}));
    EXPECT_EQ(stats::record()->last_kill, start_ + 1300.0);
}

TEST_F(StatsRecord, LastKillAgeCountsFromTheLatestConfirmedKill) {
    reset_now();
    at(5000.0);
    EXPECT_TRUE(std::isinf(stats::last_kill_age()));
    stats::note_kill();
    EXPECT_EQ(stats::last_kill_age(), 0.0);
    at(5042.5);
    EXPECT_DOUBLE_EQ(stats::last_kill_age(), 42.5);
}

TEST_F(StatsRecord, FarmingSecondsLeaveOutPausesAndRestockTripsOpenOrClosed) {
    struct Step {
        double t;
        void (*note)(bool);
        bool active;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double asked_at;
        double farming;
    } cases[] = {
        {"a pause open since 40 s", {{40, &stats::note_paused, true}}, 100.0, 40.0},
        {"a pause from 40 s to 60 s", {{40, &stats::note_paused, true}, {60, &stats::note_paused, false}}, 100.0, 80.0},
        {"and a restock trip open from 70 s",
         {{40, &stats::note_paused, true}, {60, &stats::note_paused, false}, {70, &stats::note_restock_trip, true}},
         100.0, 50.0},
        {"locked time inside a pause is not subtracted again",
         {{10, &stats::note_paused, true}, {20, &stats::note_locked, true}, {30, &stats::note_locked, false},
          {40, &stats::note_paused, false}},
         100.0, 70.0},
        {"never negative", {{0, &stats::note_paused, true}, {0, &stats::note_restock_trip, true}}, 100.0, 0.0},
    };
    for (const auto& c : cases) {
        reset_now();
        for (const auto& s : c.steps) {
            at(s.t);
            s.note(s.active);
        }
        at(c.asked_at);
        EXPECT_DOUBLE_EQ(stats::farming_seconds(), c.farming) << c.name;
    }
}

TEST_F(StatsRecord, ASecondOpenKeepsTheFirstStartAndACloseWithoutAnOpenAddsNothing) {
    struct Bracket {
        const char* name;
        void (*note)(bool);
        double stats::Record::* total;
    } brackets[] = {
        {"paused", &stats::note_paused, &stats::Record::paused_secs},
        {"restock", &stats::note_restock_trip, &stats::Record::restock_secs},
        {"locked", &stats::note_locked, &stats::Record::locked_secs},
    };
    for (const auto& b : brackets) {
        reset_now();
        at(5.0);
        b.note(false);
        EXPECT_EQ(stats::record().value().*b.total, 0.0) << b.name;
        at(10.0);
        b.note(true);
        at(20.0);
        b.note(true);
        at(30.0);
        b.note(false);
        EXPECT_DOUBLE_EQ(stats::record().value().*b.total, 20.0) << b.name;
        at(40.0);
        b.note(false);
        EXPECT_DOUBLE_EQ(stats::record().value().*b.total, 20.0) << b.name;
    }
}

TEST_F(StatsRecord, TheFirstNonEmptyResultWinsAndNotesKeepTheirFirstArrival) {
    reset_now();
    stats::set_result("");
    stats::set_result("bag full");
    stats::set_result("stopped by the user");
    EXPECT_EQ(stats::record()->result, "bag full");

    stats::add_result_note("ride home failed");
    stats::add_result_note("quit failed");
    stats::add_result_note("ride home failed");
    EXPECT_EQ(stats::record()->result_notes, (std::vector<std::string>{"ride home failed", "quit failed"}));
}

TEST_F(StatsRecord, AResetStartsAFreshRecordWithoutTheEntriesOfTheLastRun) {
    reset_now();
    stats::note_kill();
    stats::note_restock();
    stats::note_repair();
    stats::note_death();
    stats::note_chest();
    stats::note_paused(true);
    stats::set_result("bag full");
    stats::add_result_note("x");
    stats::note_gold(10);
    stats::note_drop("arnebia");
    stats::note_unknown_item("thing");
    at(50.0);
    reset_now();
    const auto r = stats::record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->run_start, clock::monotonic());
    EXPECT_EQ(r->kills + r->gone + r->restocks + r->repairs + r->deaths + r->chests, 0);
    EXPECT_EQ(r->result, "");
    EXPECT_FALSE(r->pause_started || r->result_notes || r->gold || r->drops || r->unknown_items);
}

TEST_F(StatsRecord, TheFourCountersEachCountTheirOwnKey) {
    reset_now();
    stats::note_restock();
    stats::note_repair();
    stats::note_repair();
    stats::note_death();
    stats::note_death();
    stats::note_death();
    for (int i = 0; i < 4; ++i) stats::note_chest();
    const auto r = stats::record();
    EXPECT_EQ((std::vector<long long>{r->restocks, r->repairs, r->deaths, r->chests}),
              (std::vector<long long>{1, 2, 3, 4}));
}

}  // namespace

}  // namespace corvel::testing
