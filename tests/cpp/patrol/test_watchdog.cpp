// The patrol watchdog's ladder, cycle by cycle, with a manual clock: progress, the warning and soft
// recovery at half the watchdog time, the stand-downs and the relaunch, alarm or stop at the full
// time, the pump's pauses; and its thread's life against the call's run flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "combat/state.h"
#include "actions/coordination.h"
#include "actions/world_check.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/threads.h"
#include "earcons/earcons.h"
#include "keyboard/keyboard.h"
#include "navigation/hooks.h"
#include "patrol/neighbours.h"
#include "patrol/patrol_call.h"
#include "patrol/watchdog.h"
#include "patrol/watchdog_ladder.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "window/window.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {
namespace {

namespace pt = corvel::patrol;
namespace nb = corvel::patrol::neighbours;

const char* const kWarn20 =
    "[patrol]  WARNING: no kills or movement for 10 min — the bot may be stuck; forcing a recovery (auto-stop at 20 min "
    "if it doesn't help)";
const char* const kRecovered =
    "[patrol]  watchdog recovery: leg aborted, dialogs cleared, position re-pinged — the farm loop should replan now";
const char* const kStop20 = "No kills or movement for 20 minutes and the patrol loop is not responding -- stopping bot.";
const char* const kRestart20 = "No kills or movement for 20 minutes. Restarting the game.";
const char* const kAlarm20 = "Alarm. No kills or movement for 20 minutes and the game did not come back. Still trying.";

class WatchdogTest : public LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        combat::combat_state().last_kill_time.store(0.0);  // no kill from an earlier test
        place(100, 100);
        auto note = [this](std::string what) {
            std::lock_guard g(mu_);
            events_.push_back(std::move(what));
        };
        seams_.install(keyboard::keypress_hook(),
                       [note](std::string_view key, const std::optional<std::string>&, std::optional<double>,
                              std::optional<double>) { note("press " + std::string(key)); });
        seams_.install(keyboard::keyup_hook(), [note](const std::string& key) { note("up " + key); });
        seams_.install(clock::sleep_hook(), [note](double s) { note("sleep " + text::repr_float(s)); });
        seams_.install(window::focus_game_hook(), [this, note](const window::Hint&, int, double) -> bool {
            note("focus");
            if (focus_fails) throw RuntimeError("no window");
            return true;
        });
        seams_.install(actions::ensure_in_the_world_hook(), [this](std::string_view, int) {
            if (world.empty()) return true;
            bool in = world.front();
            world.pop_front();
            return in;
        });
        seams_.install(shared_state::game_recovering_hook(), [this] {
            if (recovering.empty()) return false;
            bool r = recovering.front();
            recovering.pop_front();
            return r;
        });
        seams_.install(navigation::game_signals_age_hook(), [this] { return signals_age; });
        seams_.install(shared_state::read_silence_is_network_hook(), [this](pt::SilenceWatchState&, double) {
            ++silence_asks;
            return network_outage;
        });
        seams_.install(nb::clear_network_hold_hook(), [this](pt::SilenceWatchState&, bool) { ++holds_cleared; });
        seams_.install(shared_state::kill_cooldown_active_hook(), [this] { return cooldown; });
        seams_.install(shared_state::restart_enabled_hook(), [this] { return restart_on; });
        seams_.install(shared_state::restart_and_login_hook(), [this, note](bool force) {
            note(force ? "relaunch forced" : "relaunch");
            return relaunch_ok;
        });
        seams_.install(earcons::alarm_beep_hook(), [note] { note("alarm"); });
        seams_.install(shared_state::stop_run_hook(), [note] { note("stop"); });
    }
    void TearDown() override {
        seams_.restore_all();
        shared_state::pause_background.clear();
        actions::set_nav_paused(false);
        actions::start_go();
        place(0, 0);
        LoggerTest::TearDown();
    }

    static void place(int x, int y) {
        shared_state::position().x = x;
        shared_state::position().y = y;
    }
    // The clock at `s` seconds after the ladder started.
    void at(double s) { clock_->advance(t0_ + s - clock::monotonic()); }
    std::vector<std::string> events() {
        std::lock_guard g(mu_);
        return events_;
    }
    void forget_events() {
        std::lock_guard g(mu_);
        events_.clear();
    }
    int lines(const std::string& line) {
        auto all = console_lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    bool pressed_any() {
        auto ev = events();
        return std::any_of(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("press", 0) == 0; });
    }

    Seams seams_;
    double t0_ = clock::monotonic();
    std::deque<bool> world, recovering;
    std::optional<double> signals_age;
    bool network_outage = false, cooldown = false, restart_on = false, relaunch_ok = false, focus_fails = false;
    int silence_asks = 0, holds_cleared = 0;

private:
    std::mutex mu_;
    std::vector<std::string> events_;
};

TEST_F(WatchdogTest, HalfTheTimeWarnsAndTheFullTimeStops) {
    pt::WatchdogLadder ladder(20, "20", 5);
    struct Step {
        double at;
        bool warned;
        bool goes_on;
        int warnings;
        bool stopped;
    } steps[] = {
        {30.0, false, true, 0, false},
        {600.0, false, true, 0, false},   // exactly half: not yet
        {630.0, true, true, 1, false},
        {1200.0, true, true, 1, false},  // exactly the full time: not yet
        {1230.0, true, false, 1, true},
    };
    for (const auto& s : steps) {
        at(s.at);
        EXPECT_EQ(ladder.step(0.0, {100, 100}), s.goes_on) << "at " << s.at;
        EXPECT_EQ(ladder.warned(), s.warned) << "at " << s.at;
        EXPECT_EQ(lines(kWarn20), s.warnings) << "at " << s.at;
        auto ev = events();
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "stop"), s.stopped ? 1 : 0) << "at " << s.at;
    }
    auto spoken = speech_->spoken();
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0], "Warning. No kills or movement for 10 minutes. Trying to recover.");
    EXPECT_EQ(spoken[1], kStop20);
}

TEST_F(WatchdogTest, TheTextsQuoteTheWatchdogTimeAsTheScriptGaveIt) {
    pt::WatchdogLadder ladder(1.5, "1.5", 5);
    at(45.0);
    ladder.step(0.0, {100, 100});
    EXPECT_FALSE(ladder.warned()) << "half of 1.5 minutes is 45 s: not yet";
    at(46.0);
    ladder.step(0.0, {100, 100});
    EXPECT_EQ(lines("[patrol]  WARNING: no kills or movement for 0 min — the bot may be stuck; forcing a recovery "
                    "(auto-stop at 1.5 min if it doesn't help)"),
              1);
    at(91.0);
    EXPECT_FALSE(ladder.step(0.0, {100, 100}));
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(),
              "No kills or movement for 1.5 minutes and the patrol loop is not responding -- stopping bot.");
}

TEST_F(WatchdogTest, AKillOrAWalkPastTheMoveLimitIsProgress) {
    struct Case {
        double kill;
        TilePos pos;
        bool progress;
    } cases[] = {
        {5.0, {100, 100}, true},   // a kill while standing still
        {0.0, {106, 100}, true},   // wd_move_min + 1 along x
        {0.0, {100, 94}, true},    // ... or along y
        {0.0, {105, 105}, false},  // exactly wd_move_min is not
        {0.0, {103, 97}, false},
    };
    for (const auto& c : cases) {
        t0_ = clock::monotonic();  // each case's ladder starts now
        pt::WatchdogLadder ladder(20, "20", 5);
        at(700.0);
        ladder.step(c.kill, c.pos);
        EXPECT_EQ(!ladder.warned(), c.progress) << c.pos.x << "," << c.pos.y << " kill " << c.kill;
        EXPECT_EQ(ladder.stamp(), c.progress ? clock::monotonic() : t0_);
    }
}

TEST_F(WatchdogTest, LyingDeadAndRespawningIsNoIdleness) {
    pt::WatchdogLadder ladder(20, "20", 5);
    shared_state::begin_death_round();
    at(700.0);
    EXPECT_TRUE(ladder.step(0.0, {100, 100}));
    at(1300.0);
    const bool on = ladder.step(0.0, {100, 100});
    shared_state::death_recovering().clear();
    EXPECT_TRUE(on);
    EXPECT_FALSE(ladder.warned());
    EXPECT_EQ(ladder.stamp(), clock::monotonic()) << "the clock starts again once the character is back";
    EXPECT_EQ(lines(kWarn20), 0);
    EXPECT_FALSE(pressed_any()) << "no soft recovery presses into the respawn menu";
    const auto ev = events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "stop"), 0);
}

TEST_F(WatchdogTest, SmallStepsAddUpFromTheAnchor) {
    pt::WatchdogLadder ladder(20, "20", 5);
    int x = 100;
    for (int i = 1; i <= 5; ++i) {
        at(30.0 * i);
        x += 1;
        ladder.step(0.0, {x, 100});
        EXPECT_EQ(ladder.stamp(), t0_) << "still within 5 tiles of the anchor after " << i << " steps";
    }
    at(180.0);
    ladder.step(0.0, {106, 100});
    EXPECT_EQ(ladder.stamp(), clock::monotonic());
}

TEST_F(WatchdogTest, TheSoftRecoveryPressesEscapeOnlyWhileSomethingIsOpen) {
    struct Case {
        std::deque<bool> world;
        int escapes;
    } cases[] = {
        {{}, 0},              // in the world: Escape would open the game menu
        {{false, true}, 1},
        {{false, false}, 2},  // at most two
    };
    for (const auto& c : cases) {
        t0_ = clock::monotonic();  // each case's ladder starts now
        pt::WatchdogLadder ladder(20, "20", 5);
        world = c.world;
        actions::claim_nav_pause();
        forget_events();
        console_.clear();
        at(601.0);
        ladder.step(0.0, {100, 100});
        std::vector<std::string> want = {"up w", "up a", "up s", "up d"};
        for (int i = 0; i < c.escapes; ++i) {
            want.push_back("press esc");
            want.push_back("sleep 0.3");
        }
        for (const char* e : {"focus", "press e"}) want.push_back(e);
        EXPECT_EQ(events(), want) << c.escapes << " escapes";
        EXPECT_FALSE(actions::nav_paused()) << "a stale walk pause is cleared";
        EXPECT_TRUE(actions::movement_stopped()) << "the leg in progress is aborted";
        EXPECT_EQ(lines(kRecovered), 1);
    }
}

TEST_F(WatchdogTest, AFailingFocusDoesNotStopTheRecovery) {
    pt::WatchdogLadder ladder(20, "20", 5);
    focus_fails = true;
    at(601.0);
    ladder.step(0.0, {100, 100});
    auto ev = events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "press e");
    EXPECT_EQ(lines(kRecovered), 1);
}

TEST_F(WatchdogTest, TheMenuPauseKeepsTheRecoveryOffTheKeyboard) {
    pt::WatchdogLadder ladder(20, "20", 5);
    shared_state::pause_background.set();
    at(601.0);
    ladder.step(0.0, {100, 100});
    EXPECT_EQ(lines(kWarn20), 1) << "the warning is still logged";
    EXPECT_EQ(speech_->spoken().size(), 1u) << "and spoken";
    EXPECT_TRUE(events().empty()) << "nothing pressed, nothing stopped";
    EXPECT_EQ(lines(kRecovered), 0);
    shared_state::pause_background.clear();
    at(900.0);
    ladder.step(0.0, {100, 100});
    EXPECT_TRUE(events().empty()) << "no second recovery in the same idle episode";
}

TEST_F(WatchdogTest, WatchdogMinZeroRunsTheWholeLadderInTheFirstIdleCycle) {
    pt::WatchdogLadder ladder(0, "0", 5);
    at(30.0);
    EXPECT_FALSE(ladder.step(0.0, {100, 100}));
    EXPECT_EQ(lines("[patrol]  WARNING: no kills or movement for 0 min — the bot may be stuck; forcing a recovery "
                    "(auto-stop at 0 min if it doesn't help)"),
              1);
    EXPECT_EQ(lines(kRecovered), 1);
    auto spoken = speech_->spoken();
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), "No kills or movement for 0 minutes and the patrol loop is not responding -- stopping bot.");
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), "stop");
}

TEST_F(WatchdogTest, StandDownsRestartTheClockAndKeepTheWarning) {
    struct Case {
        const char* what;
        std::deque<bool> recovering;  // the first answer is the warning's, the second the stand-down test
        std::optional<double> age;
        bool outage;
        bool cooldown;
        bool stands_down;
        int holds_cleared;
    } cases[] = {
        {"recovery running", {false, true}, std::nullopt, false, false, true, 0},
        {"network outage", {}, 61.0, true, false, true, 0},
        {"reads silent only 60 s", {}, 60.0, true, false, false, 1},
        {"no signal at all", {}, std::nullopt, true, false, false, 1},
        {"window hung", {}, 300.0, false, false, false, 1},
        {"killed minutes ago", {}, std::nullopt, false, true, true, 1},
    };
    for (const auto& c : cases) {
        t0_ = clock::monotonic();  // each case's ladder starts now
        pt::WatchdogLadder ladder(20, "20", 5);
        recovering = c.recovering;
        signals_age = c.age;
        network_outage = c.outage;
        cooldown = c.cooldown;
        holds_cleared = 0;
        forget_events();
        at(1201.0);
        bool goes_on = ladder.step(0.0, {100, 100});
        EXPECT_EQ(goes_on, c.stands_down) << c.what;
        if (c.stands_down) {
            EXPECT_EQ(ladder.stamp(), clock::monotonic()) << c.what;
            EXPECT_TRUE(ladder.warned()) << c.what << ": the warning does not come again in this episode";
        }
        EXPECT_EQ(holds_cleared, c.holds_cleared) << c.what;
    }
}

TEST_F(WatchdogTest, AGameClosedOrBeingRelaunchedGetsNoWarningAndNoKeys) {
    pt::WatchdogLadder ladder(20, "20", 5);
    recovering = {true};
    at(601.0);
    EXPECT_TRUE(ladder.step(0.0, {100, 100}));
    EXPECT_FALSE(ladder.warned());
    EXPECT_EQ(ladder.stamp(), clock::monotonic()) << "the idle clock starts again";
    EXPECT_EQ(lines(kWarn20), 0);
    EXPECT_TRUE(speech_->spoken().empty());
    EXPECT_TRUE(events().empty()) << "no soft recovery pressed into it";
}

TEST_F(WatchdogTest, RelaunchAlarmOrStop) {
    struct Case {
        const char* what;
        bool restart_on;
        bool relaunch_ok;
        std::deque<bool> recovering;  // the first answer is the stand-down test, the second the lost race
        bool goes_on;
        std::vector<std::string> spoken_after_warning;
        std::vector<std::string> tail;
    } cases[] = {
        {"relaunched", true, true, {}, true, {kRestart20}, {"relaunch forced"}},
        {"lost race", true, false, {false, true}, true, {kRestart20}, {"relaunch forced"}},
        {"game did not come back", true, false, {}, true, {kRestart20, kAlarm20}, {"relaunch forced", "alarm"}},
        {"relaunch off", false, false, {}, false, {kStop20}, {"stop"}},
    };
    for (const auto& c : cases) {
        t0_ = clock::monotonic();  // each case's ladder starts now
        pt::WatchdogLadder ladder(20, "20", 5);
        at(601.0);
        ladder.step(0.0, {100, 100});
        ASSERT_TRUE(ladder.warned());
        restart_on = c.restart_on;
        relaunch_ok = c.relaunch_ok;
        recovering = c.recovering;
        forget_events();
        speech_->record->spoken.clear();
        at(1201.0);
        EXPECT_EQ(ladder.step(0.0, {100, 100}), c.goes_on) << c.what;
        EXPECT_EQ(speech_->spoken(), c.spoken_after_warning) << c.what;
        EXPECT_EQ(events(), c.tail) << c.what;
        if (c.goes_on) {
            EXPECT_FALSE(ladder.warned()) << c.what << ": the whole ladder starts over";
            EXPECT_EQ(ladder.stamp(), clock::monotonic()) << c.what;
        }
    }
}

TEST_F(WatchdogTest, AfterARelaunchTheWarningComesAgain) {
    pt::WatchdogLadder ladder(20, "20", 5);
    restart_on = relaunch_ok = true;
    at(601.0);
    ladder.step(0.0, {100, 100});
    at(1201.0);
    ladder.step(0.0, {100, 100});
    console_.clear();
    at(1201.0 + 601.0);
    ladder.step(0.0, {100, 100});
    EXPECT_EQ(lines(kWarn20), 1);
}

TEST_F(WatchdogTest, ASlowPumpRestartsTheClockOnly) {
    struct Case {
        double pump_seconds;
        bool restarts;
    } cases[] = {{6.0, true}, {5.0, false}};
    for (const auto& c : cases) {
        t0_ = clock::monotonic();  // each case's ladder starts now
        pt::WatchdogLadder ladder(20, "20", 5);
        at(601.0);
        ladder.step(0.0, {100, 100});  // warned
        auto pump = shared_state::abort_pump_hook().install([&] { clock_->advance(c.pump_seconds); });
        at(700.0);
        EXPECT_TRUE(ladder.cycle());
        EXPECT_EQ(ladder.stamp() == clock::monotonic(), c.restarts) << c.pump_seconds << " s in the pump";
        EXPECT_TRUE(ladder.warned()) << "the warning is kept";
    }
}

TEST_F(WatchdogTest, AnExitFromThePumpEndsTheWatchdogQuietly) {
    pt::WatchdogLadder ladder(20, "20", 5);
    auto pump = shared_state::abort_pump_hook().install([] { throw ScriptExit{"Script aborted by user.", 1}; });
    bool goes_on = true;
    EXPECT_NO_THROW(goes_on = ladder.cycle());
    EXPECT_FALSE(goes_on);
    EXPECT_TRUE(events().empty());
}

TEST_F(WatchdogTest, TheThreadSleepsUntilTheCallsCleanUpWakesIt) {
    pt::PatrolCall call;
    auto t = pt::start_patrol_watchdog(call);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name(), "corvel-patrol-watchdog");
    auto names = threads::live_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "corvel-patrol-watchdog"), names.end());
    // Its 30 s nap is one wait on the wake, not naps a fraction of a second long that poll the flag:
    // a flag cleared alone is seen only when the clean-up's wake comes.
    call.wd_running->store(false);
    EXPECT_FALSE(t->join(0.6)) << "the watchdog woke before its wake";
    call.wd_wake->set();
    EXPECT_TRUE(t->join(10.0)) << "the 30 s sleep is cut short when the call ends";
    EXPECT_TRUE(events().empty()) << "a watchdog whose call ended presses nothing";
}

}  // namespace
}  // namespace corvel::testing
