// The statistics' reports on a manual clock: the state's priority and thresholds, the status line
// piece by piece, the spoken summary, the final line, and one heartbeat after a quick stop and start.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../logger/logger_fixture.h"
#include "actions/session_state.h"
#include "base/threads.h"
#include "session/death.h"
#include "shared_state/shared_state.h"
#include "stats/record_state.h"
#include "stats/report.h"
#include "stats/stats.h"

namespace corvel::testing {
namespace {

class StatsReport : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        stats::detail::forget_record();
        shared_state::game_disconnected.clear();
        saved_event_ = actions::auto_resurrect_event();
        actions::publish_auto_resurrect_event(nullptr);
        session::respawn_done().clear();
        session::set_death_started_at(0.0);
    }
    void TearDown() override {
        stats::stop();
        stats::set_heartbeat_secs(120.0);
        shared_state::game_disconnected.clear();
        actions::publish_auto_resurrect_event(saved_event_);
        session::respawn_done().clear();
        session::set_death_started_at(0.0);
        stats::detail::forget_record();
        LoggerTest::TearDown();
    }
    // A record whose run has been up `up` seconds, shaped by `edit`.
    stats::Record run_up(double up, const std::function<void(stats::Record&)>& edit = nullptr) {
        stats::reset();
        auto& st = stats::detail::record_state();
        std::lock_guard g(st.m);
        st.record->run_start = clock::monotonic() - up;
        if (edit) edit(*st.record);
        return *st.record;
    }
    double ago(double secs) const { return clock::monotonic() - secs; }
    void dying(double secs_ago, bool respawned) {
        auto evt = std::make_shared<actions::ResurrectEvent>();
        actions::publish_auto_resurrect_event(evt);  // cleared: a recovery runs
        session::set_death_started_at(secs_ago > 0 ? ago(secs_ago) : 0.0);
        respawned ? session::respawn_done().set() : session::respawn_done().clear();
    }
    std::vector<std::string> stats_lines() {
        logger::flush();
        std::vector<std::string> out;
        for (const auto& l : file_lines())
            if (l.find("[stats] ") != std::string::npos) out.push_back(text::lstrip(l.substr(l.find("[stats] ") + 8)));
        return out;
    }
    // 61 kills in 42 minutes, 6 s idle, 9 % restock and 3 % paused, as a healthy run reads.
    static void healthy(stats::Record& r) {
        const double now = clock::monotonic();
        r.kills = 61;
        r.last_kill = now - 6;
        for (int i = 0; i < 15; ++i) r.kill_times.push_back(now - 6 - 38.0 * i);
        std::sort(r.kill_times.begin(), r.kill_times.end());
        r.restock_secs = 42 * 60 * 0.09;
        r.paused_secs = 42 * 60 * 0.03;
        r.restocks = 2;
        r.repairs = 7;
        r.deaths = 1;
    }
    std::shared_ptr<actions::ResurrectEvent> saved_event_;
};

TEST_F(StatsReport, TheWorstNewsWins) {
    const auto rec = run_up(600, [&](stats::Record& r) {
        r.pause_started = ago(90);
        r.restock_started = ago(30);
    });
    EXPECT_EQ(stats::state_of(rec).first, "PAUSED (unfocused / user pause)");
    dying(61, false);
    EXPECT_EQ(stats::state_of(rec).first, "DEAD 1m \u2014 respawn recovery running");
    shared_state::game_disconnected.set();
    EXPECT_EQ(stats::state_of(rec), std::make_pair(std::string("DISCONNECTED \u2014 NOT FARMING"), 90.0));
    shared_state::game_disconnected.clear();
    actions::publish_auto_resurrect_event(nullptr);
    const auto shopping = run_up(600, [&](stats::Record& r) { r.restock_started = ago(30); });
    EXPECT_EQ(stats::state_of(shopping), std::make_pair(std::string("RESTOCK TRIP"), 30.0));
}

TEST_F(StatsReport, DeathLabelsTurnStuckOnlyPastTheirLimits) {
    struct Case {
        double dead_for;
        bool respawned;
        const char* label;
    };
    const auto rec = run_up(3600);
    for (const Case c : {Case{61, false, "DEAD 1m \u2014 respawn recovery running"},
                         Case{600, false, "DEAD 10m \u2014 respawn recovery running"},
                         Case{601, false, "DEAD for 10m \u2014 respawn recovery is STUCK, not progressing"},
                         Case{900, true, "alive again after a death \u2014 walking back to the farm (15m)"},
                         Case{901, true, "WALKING HOME after a death, 15m \u2014 that is far too long, the trip is STUCK"},
                         Case{0, false, "DEAD \u2014 respawn recovery running"}}) {
        dying(c.dead_for, c.respawned);
        EXPECT_EQ(stats::state_of(rec).first, c.label) << c.dead_for;
    }
}

TEST_F(StatsReport, StatusLineGoldens) {
    EXPECT_EQ(stats::summary(), "no run in progress");
    run_up(42 * 60, healthy);
    EXPECT_EQ(stats::summary(),
              "up 42m | kills 61 (87/h; last 10m: 90/h) | idle 6s | time: farming 88% restock 9% paused 3% | trips 2 "
              "repairs 7 deaths 1");
    run_up(42 * 60, [&](stats::Record& r) {
        healthy(r);
        r.gone = 3;
        r.chests = 4;
        r.paused_secs = 0;
        r.pause_started = ago(300);
    });
    EXPECT_EQ(stats::summary(),
              "PAUSED (unfocused / user pause) for 5m | up 42m | kills 61 (3 vanished) (87/h; last 10m: 90/h) | idle 6s "
              "| time: farming 79% restock 9% paused 12% | trips 2 repairs 7 deaths 1 chests 4");
}

TEST_F(StatsReport, DisconnectHeadsTheLineWithItsDurationOnlyPastAMinute) {
    shared_state::game_disconnected.set();
    run_up(600, [&](stats::Record& r) { r.pause_started = ago(90); });
    EXPECT_EQ(stats::summary().rfind("DISCONNECTED \u2014 NOT FARMING for 2m | up 10m", 0), 0u) << stats::summary();
    run_up(600);
    EXPECT_EQ(stats::summary().rfind("DISCONNECTED \u2014 NOT FARMING | up 10m", 0), 0u) << stats::summary();
}

TEST_F(StatsReport, TheStallMarkerIsForAFarmingRunOnly) {
    run_up(200);
    EXPECT_TRUE(stats::summary().ends_with("  <-- STALL? no kill for 200s while farming")) << stats::summary();
    run_up(200, [&](stats::Record& r) { r.pause_started = ago(10); });
    EXPECT_EQ(stats::summary().find("STALL"), std::string::npos);
    run_up(180);
    EXPECT_EQ(stats::summary().find("STALL"), std::string::npos);
}

TEST_F(StatsReport, LockedTimeShowsFromSixtyOneSeconds) {
    for (const double locked : {60.0, 61.0}) {
        run_up(6100, [&](stats::Record& r) {
            r.paused_secs = 100;
            r.locked_secs = locked;
        });
        EXPECT_EQ(stats::summary().find("(locked PC ") != std::string::npos, locked > 60) << locked;
    }
    EXPECT_NE(stats::summary().find("paused 2% (locked PC 1%) | trips"), std::string::npos) << stats::summary();
}

TEST_F(StatsReport, SpokenSummary) {
    EXPECT_EQ(stats::speak_summary(), "");
    run_up(42 * 60, healthy);
    EXPECT_EQ(stats::speak_summary(), "farming. 61 kills, 87 per hour. 1 deaths. 2 restock trips.");
    struct Case {
        double idle;
        const char* tail;
    };
    for (const Case c : {Case{130, "No kill for 2 minutes."}, Case{120, "0 per hour."}}) {
        run_up(3600, [&](stats::Record& r) { r.last_kill = ago(c.idle); });
        EXPECT_TRUE(stats::speak_summary().ends_with(c.tail)) << stats::speak_summary();
    }
    dying(180, false);
    run_up(42 * 60, [&](stats::Record& r) {
        healthy(r);
        r.last_kill = ago(240);
        r.restocks = 0;
    });
    EXPECT_EQ(stats::speak_summary(),
              "DEAD 3m \u2014 respawn recovery running. 61 kills, 87 per hour. No kill for 4 minutes. 1 deaths.");
}

TEST_F(StatsReport, TheFinalLineIsWrittenOncePerStartedRun) {
    stats::stop();
    EXPECT_TRUE(stats_lines().empty());
    stats::start();
    stats::set_result("bag full");
    stats::add_result_note("ride home failed");
    for (int i = 0; i < 8; ++i)
        for (int n = 0; n <= i; ++n) stats::note_unknown_item("thing " + std::to_string(i));
    stats::stop();
    stats::stop();
    const auto lines = stats_lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& f = lines[0];
    EXPECT_EQ(f.rfind("FINAL \u2014 up 0m | kills 0", 0), 0u) << f;
    EXPECT_NE(f.find(" | potions: hp "), std::string::npos) << f;
    EXPECT_NE(f.find(" | ended: bag full | ride home failed"), std::string::npos) << f;
    EXPECT_TRUE(
        f.ends_with(" | unclassified item rows: thing 7 x8, thing 6 x7, thing 5 x6, thing 4 x5, thing 3 x4"))
        << f;
    // The console's line is for reading; what the run achieved is said in one line of its own.
    EXPECT_EQ(speech_->spoken(), std::vector<std::string>{"Run over after 0 minutes: 0 kills, 0 deaths, 0 restock trips."});
}

TEST_F(StatsReport, AQuickStopAndStartLeaveOneHeartbeatThatWaitsAFullCycle) {
    stats::set_heartbeat_secs(0.3);
    stats::start();
    EXPECT_TRUE(stats_lines().empty());  // the first line comes a cycle later, not at once
    stats::stop();
    stats::start();
    const auto heartbeats = [] {
        int n = 0;
        for (const auto& name : threads::live_names()) n += name == "corvel-stats";
        return n;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The old thread ends at its next step; each poll moves the run a minute on, so lines differ.
    while ((heartbeats() != 1 || stats_lines().size() < 3) && std::chrono::steady_clock::now() < until) {
        clock_->advance(60);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(heartbeats(), 1);
    const auto lines = stats_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("FINAL", 0), 0u);  // the first run's final line, then the heartbeat's lines
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("up ", 0), 0u) << lines[i];
}

}  // namespace
}  // namespace corvel::testing
