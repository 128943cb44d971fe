// The process watcher: a tick's misses, the process id as ground truth, the idle states and the
// battery alarms (a tick at a time, on a manual clock), and the relaunch switch's one watcher.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "base/quiet.h"
#include "base/threads.h"
#include "process/recovery_brackets.h"
#include "recovery_fixture.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {
namespace {

class Watcher : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        config::set("freeze_restart_after", std::string("0"));  // the freeze check has its own tests
        seams_.install(shared_state::restart_enabled_hook(), [this] { return enabled_; });
        seams_.install(process::run_aborted_hook(), [this] { return aborted_; });
        seams_.install(shared_state::restart_now_hook(), [this] {
            ++relaunches_;
            return relaunch_ok_;
        });
        seams_.install(process::game_watch_on_hook(), [this] { return watching_; });
        seams_.install(shared_state::stop_run_hook(), [this] {
            ++stops_;
            aborted_ = true;  // as run control's stop does
        });
        process::set_game_exe_path("C:\\Games\\Vellmark\\orrin.exe");  // a relaunch has a program to start
    }
    void TearDown() override {
        loop_.gone_stand_down.reset();
        RecoveryTest::TearDown();
    }
    // The game this watcher saw, then its process ended and its window went with it.
    void game_seen_then_closed(Pid pid = 4242) {
        game_window(pid);
        tick();
        os->windows.clear();
        os->exit_codes[pid] = 1;
    }
    bool stood_down() const {
        return process::game_gone() && process::is_recovering() && shared_state::pause_background.is_set();
    }
    void tick(double gap = 5.0) {
        clock_->advance(gap);
        process::watch_tick(loop_);
    }
    void battery(std::optional<int> pct, bool on_battery = true) {
        platform::PowerStatus p;
        p.ac_line_status = on_battery ? 0 : 1;
        p.battery_life_percent = pct ? static_cast<std::uint8_t>(*pct) : 255;
        os->power = p;
    }
    int battery_alarms() const { return count_logged("% and falling \u2014 Windows will sleep the machine"); }

    process::WatchLoopState loop_;
    bool enabled_ = true;
    bool watching_ = false;  // the run's own watch
    bool aborted_ = false;
    bool relaunch_ok_ = true;
    int relaunches_ = 0;
    int stops_ = 0;
};

TEST_F(Watcher, ADeadProcessIsRelaunchedOnTheThirdTickAndAWindowResetsTheCount) {
    os->exit_codes[4242] = 1;
    process::set_game_pid(4242);
    tick();
    const Hwnd h = game_window(4242);
    tick();
    EXPECT_EQ(loop_.misses, 0);
    EXPECT_EQ(process::game_pid(), 4242u);
    os->windows.clear();
    os->exit_codes[4242] = 1;
    tick();
    tick();
    EXPECT_EQ(relaunches_, 0);
    tick();
    EXPECT_EQ(relaunches_, 1);
    EXPECT_EQ(loop_.misses, 0);
    EXPECT_NE(console_.text().find("[process] Game window lost and process dead \u2014 restarting.\n"), std::string::npos);
    (void)h;
}

TEST_F(Watcher, WithoutAnyProcessIdTheRelaunchGoesByExeName) {
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(relaunches_, 1);
    EXPECT_NE(console_.text().find("[process] Game window lost and no live PID known \u2014 restarting by exe name.\n"),
              std::string::npos);
}

TEST_F(Watcher, ALiveGameProcessBehindADialogIsNeverRelaunched) {
    game_window(5120);
    tick();
    os->windows.clear();  // a quantity dialog: no titled window, the process lives
    for (int i = 0; i < 6; ++i) tick();
    EXPECT_EQ(relaunches_, 0);
    EXPECT_EQ(loop_.misses, 0);
}

TEST_F(Watcher, OffAbortedOrPausedTicksOnlyIdle) {
    const struct {
        const char* name;
        bool enabled, aborted, paused;
    } cases[] = {{"switched off", false, false, false}, {"aborted", true, true, false}, {"owner's pause", true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enabled_ = c.enabled;
        aborted_ = c.aborted;
        config::set("game_paused", std::string(c.paused ? "True" : "False"));
        loop_.misses = 2;
        loop_.frozen_state.hits = 2;
        for (int i = 0; i < 5; ++i) tick();
        EXPECT_EQ(loop_.misses, 0);
        EXPECT_EQ(loop_.frozen_state.hits, 0);
        EXPECT_EQ(relaunches_, 0);
    }
}

TEST_F(Watcher, AClosedGameIsSaidAtTheFirstMissAndTheRunStandsDownUntilTheRelaunchBringsItBack) {
    game_seen_then_closed();
    tick();
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().back(), process::GAME_CLOSED_RELAUNCH_SPOKEN);
    EXPECT_TRUE(stood_down()) << "farming, combat and the background threads stand down";
    tick();
    EXPECT_EQ(relaunches_, 0) << "the relaunch keeps its three ticks";
    EXPECT_TRUE(stood_down());
    tick();
    EXPECT_EQ(relaunches_, 1);
    EXPECT_FALSE(process::game_gone()) << "back and logged in";
    EXPECT_FALSE(shared_state::pause_background.is_set());
    EXPECT_EQ(count_logged("the client has closed"), 1) << "said once";
    EXPECT_EQ(stops_, 0);
}

TEST_F(Watcher, AClosedGameTheRelaunchDidNotBringBackStaysStoodDownUntilItsWindowIsBack) {
    relaunch_ok_ = false;
    game_seen_then_closed();
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(relaunches_, 1);
    EXPECT_TRUE(stood_down());
    game_window(4343);
    tick();
    EXPECT_FALSE(process::game_gone());
    EXPECT_FALSE(shared_state::pause_background.is_set());
    EXPECT_EQ(count_logged("the client has closed"), 1);
}

TEST_F(Watcher, AClosedGameWhoseRelaunchCannotBeginIsSaidWithoutAPromiseAndTheRunStandsDown) {
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"no program to start", [] { process::set_game_exe_path(std::nullopt); }},
        {"a manual login awaited", [] { process::set_manual_login_needed(true); }},
        {"a stop under way", [this] {
             seams_.install(shared_state::abort_test_hook(), [] { throw ScriptExit{"Script aborted by user.", 1}; });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loop_ = process::WatchLoopState{};
        process::set_manual_login_needed(false);
        process::set_game_exe_path("C:\\Games\\Vellmark\\orrin.exe");
        const std::size_t before = heard().size();
        c.make();
        game_seen_then_closed();
        tick();
        const std::vector<std::string> all = heard();
        const std::vector<std::string> said(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(said, std::vector<std::string>{process::GAME_CLOSED_NO_RELAUNCH_SPOKEN});
        EXPECT_FALSE(process::take_relaunch_announced()) << "no relaunch line was taken over";
        EXPECT_TRUE(stood_down());
        EXPECT_EQ(stops_, 0) << "the user may start the game by hand";
    }
}

TEST_F(Watcher, WithRelaunchOffAClosedGameIsSaidAndTheRunStopped) {
    enabled_ = false;
    watching_ = true;
    game_seen_then_closed();
    tick();
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().back(), process::GAME_CLOSED_NO_RELAUNCH_SPOKEN);
    EXPECT_EQ(stops_, 1);
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(relaunches_, 0);
    EXPECT_FALSE(process::game_gone()) << "the stopped run idles the watcher";
}

TEST_F(Watcher, WhatCountsAsAClosedGame) {
    const struct {
        const char* name;
        bool seen;            // a tick found the game's window first
        bool pid_known;       // and its process id with it
        bool lock_held;       // another thread's recovery killed it
        bool unreadable;      // its process cannot be opened (a desktop that does not answer)
        int said_at_miss;     // 0: never within four ticks
    } cases[] = {
        {"its process ended", true, true, false, false, 1},
        {"its window stays away, no process id", true, false, false, false, 3},
        {"never seen at all", false, false, false, false, 0},
        {"killed by a running recovery", true, true, true, false, 0},
        {"its window gone, its process cannot be checked", true, true, false, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loop_ = process::WatchLoopState{};
        process::set_game_pid(0);
        const int before = count_logged("the client has closed");
        if (c.seen) {
            if (c.pid_known)
                game_window(4242);
            else
                os->add("Vellmark", "SunAwtFrame", 0);  // a window whose owner cannot be read
            tick();
        }
        os->windows.clear();
        os->exit_codes[4242] = 1;
        os->image_paths.erase(4242);
        if (c.unreadable) {
            os->exit_codes.erase(4242);
            os->image_paths[4242] = "";
        }
        std::optional<SingleFlight::Guard> held;
        if (c.lock_held) held.emplace(process::brackets::recovery_flight());
        int said_at = 0;
        for (int miss = 1; miss <= 4 && !said_at; ++miss) {
            tick();
            if (count_logged("the client has closed") > before) said_at = miss;
        }
        EXPECT_EQ(said_at, c.said_at_miss);
        held.reset();
    }
}

TEST_F(Watcher, AWokenLookSaysAClosedGameAtOnceAndCountsNoMiss) {
    game_window(4242);
    tick();
    process::look_for_closed_game(loop_);
    EXPECT_EQ(count_logged("the client has closed"), 0) << "the window is there";
    os->windows.clear();
    os->exit_codes.erase(4242);
    os->image_paths[4242] = "";
    process::look_for_closed_game(loop_);
    EXPECT_EQ(count_logged("the client has closed"), 0) << "a process that cannot be checked is no proof";
    os->image_paths.erase(4242);
    os->exit_codes[4242] = 1;
    process::look_for_closed_game(loop_);
    EXPECT_EQ(count_logged("the client has closed"), 1);
    EXPECT_TRUE(stood_down());
    EXPECT_EQ(loop_.misses, 0);
    process::look_for_closed_game(loop_);
    tick();
    EXPECT_EQ(count_logged("the client has closed"), 1) << "said once";
}

TEST_F(Watcher, BatteryAlarmsFollowTheCurrentReading) {
    const struct {
        const char* name;
        std::optional<int> pct;
        bool on_battery;
        int alarms_in_six_minutes;
    } cases[] = {
        {"31 %", 31, true, 0},    {"30 %", 30, true, 2},      {"15 %", 15, true, 6},
        {"unknown", std::nullopt, true, 0}, {"mains at 10 %", 10, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loop_.last_batt_alarm = 0.0;
        const int before = battery_alarms();
        battery(c.pct, c.on_battery);
        for (int s = 0; s < 360; s += 5) tick();
        EXPECT_EQ(battery_alarms() - before, c.alarms_in_six_minutes);
    }
    loop_.last_batt_alarm = 0.0;
    battery(20);
    tick();
    battery(14);
    tick(60.0);
    EXPECT_TRUE(logged("battery at 14% and falling"));
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().back(), "Battery at 14 percent. Plug in the charger now or the run will die.");
    config::set("game_paused", std::string("True"));
    tick(60.0);
    EXPECT_EQ(count_logged("battery at 14%"), 2) << "watched while paused too";
}

// ---- the switch and its thread --------------------------------------------------------------------

class WatcherThread : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        config::set("freeze_restart_after", std::string("0"));
        process::set_watch_tick_seconds(0.02);
        seams_.install(shared_state::restart_now_hook(), [] { return false; });
    }
    void TearDown() override {
        process::disable_restart();
        wait_for([] { return process::live_watchers() == 0; });
        process::set_watch_tick_seconds(process::WATCH_TICK);
        RecoveryTest::TearDown();
    }
    static bool wait_for(const std::function<bool()>& pred, double seconds = 5.0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(WatcherThread, AnySequenceOfEnablesAndDisablesLeavesOneWatcher) {
    process::set_watch_tick_seconds(0.3);
    process::enable_restart();
    process::enable_restart();
    ASSERT_TRUE(wait_for([] { return process::live_watchers() == 1; }));
    for (int i = 0; i < 5; ++i) {
        process::disable_restart();
        process::enable_restart();
    }
    EXPECT_TRUE(shared_state::restart_enabled());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the old ones wake and see they are replaced
    EXPECT_EQ(process::live_watchers(), 1);
    process::disable_restart();
    EXPECT_TRUE(wait_for([] { return process::live_watchers() == 0; }));
    EXPECT_FALSE(process::watcher_running());
}

TEST_F(WatcherThread, EnablingResetsTheRunsRecoveryStateButNotTheEpisode) {
    process::set_manual_login_needed(true);
    process::set_recovery_fail_streak(4);
    process::set_manual_alarm_since(clock_->now());
    process::note_recovery_stage("login");
    process::set_last_kill_at(clock_->now());
    process::enable_restart("D:\\Elsewhere\\orrin.exe");
    EXPECT_FALSE(process::manual_login_needed());
    EXPECT_EQ(process::recovery_fail_streak(), 0);
    EXPECT_EQ(process::last_kill_at(), 0.0);
    EXPECT_NE(process::manual_alarm_since(), 0.0);
    EXPECT_EQ(process::last_recovery_stage(), "login");
    EXPECT_EQ(process::game_exe_path(), "D:\\Elsewhere\\orrin.exe");
    process::set_manual_login_needed(true);
    process::disable_restart();
    EXPECT_TRUE(process::manual_login_needed()) << "disabling keeps the latch";
}

TEST_F(WatcherThread, AnErrorEscapingATickIsLoggedAndTheWatcherGoesOn) {
    detail::forget_quiet_errors();
    std::atomic<int> asked{0};
    seams_.install(shared_state::restart_now_hook(), [&asked]() -> bool {
        ++asked;
        throw std::runtime_error("relaunch broke");
    });
    process::enable_restart();
    ASSERT_TRUE(wait_for([&asked] { return asked.load() >= 2; }));
    EXPECT_EQ(process::live_watchers(), 1);
    const bool reported = logged("process watcher tick failed: RuntimeError('relaunch broke')") ||
                          console_.text().find("process watcher tick failed") != std::string::npos;
    EXPECT_TRUE(reported) << "an error escaping a tick leaves a trace";
}

}  // namespace
}  // namespace corvel::testing
