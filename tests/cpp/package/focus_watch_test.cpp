// The focus-loss watchdog on a manual clock over an in-memory desktop: the game window loses the
// foreground to Notepad, each wait step of the held caller moves the clock, and the test gives the
// focus back (or unlocks, or switches background mode on) at a chosen age of the pause.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../logger/logger_fixture.h"
#include "../platform/fake_platform.h"
#include "watch_test_clock.h"
#include "base/errors.h"
#include "base/threads.h"
#include "package/focus_watch.h"
#include "package/pump.h"
#include "package/run_control.h"
#include "platform/platform.h"
#include "process/process.h"
#include "shared_state/shared_state.h"
#include "stats/stats.h"
#include "window/window.h"

namespace pk = corvel::package;
namespace ss = corvel::shared_state;
using corvel::platform::Hwnd;

namespace {

// The in-memory desktop, with Beep recorded.
class BeepingPlatform : public corvel::testing::FakePlatform {
public:
    bool beep(unsigned frequency, unsigned duration_ms) override {
        std::lock_guard g(mu);
        beeps.emplace_back(frequency, duration_ms);
        return true;
    }
    std::vector<std::pair<unsigned, unsigned>> beeps;
};

class FocusWatch : public corvel::testing::LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        clock_->advance(corvel::testing::next_watch_clock_offset());
        t0_ = corvel::clock::monotonic();
        corvel::platform::install(os_);
        corvel::window::detail::reset_lock_state();
        game_ = os_->add("Vellmark", "SunAwtFrame", 5120);
        notepad_ = os_->add("Untitled - Notepad", "Notepad", 7000);
        os_->fg = notepad_;
        os_->refuse_foreground = true;  // re-focus attempts fail unless a test says otherwise
        pk::set_abort_flag(false);
        pk::set_background_mode(false);
        pk::set_startup_focus_grace_until(0.0);
        pk::set_grace_unfocused_since(0.0);
        pk::set_locked_logged_at(0.0);
        pk::set_focus_state({});
        corvel::config::set("abort_script", std::string("False"));
        corvel::config::set("game_paused", std::string("False"));
        ss::game_disconnected.clear();
        ss::login_in_progress.clear();
        ss::suppress_focus_pause.set();
        pk::reset_pause_announcement();
        paused_seam_.emplace(corvel::stats::note_paused_hook().install([this](bool on) { paused_ = on; }));
        locked_seam_.emplace(corvel::stats::note_locked_hook().install([this](bool on) { locked_notes_ += on; }));
        pk::pump::set_sleep_for_tests([this](double s) { step(s); });
    }
    void TearDown() override {
        pk::pump::set_sleep_for_tests(nullptr);
        locked_seam_.reset();
        paused_seam_.reset();
        pk::set_background_mode(false);
        pk::set_focus_state({});
        // alarm threads of this test finish before the platform goes
        for (int i = 0; i < 300 && !alarm_threads().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        corvel::platform::install(nullptr);
        LoggerTest::TearDown();
    }

    static std::vector<std::string> alarm_threads() {
        std::vector<std::string> out;
        for (const auto& n : corvel::threads::live_names())
            if (n == "corvel-focus-alarm") out.push_back(n);
        return out;
    }
    double age() { return corvel::clock::monotonic() - t0_; }
    void step(double s) {
        std::lock_guard g(mu_);
        ++steps_;
        clock_->advance(s);
        const pk::FocusState f = pk::focus_state();
        if (f.last_alert != 0.0 && f.last_alert != last_alert_) alerts_.push_back(f.last_alert - f.pause_started);
        last_alert_ = f.last_alert;
        if (on_step_) on_step_(age());
    }
    void focus_back_at(double t) {
        on_step_ = [this, t](double age) {
            if (age >= t) give_focus();
        };
    }
    void give_focus() {
        std::lock_guard g(os_->mu);
        os_->fg = game_;
    }
    // Speech goes out on its own thread: counts once it has gone quiet.
    int said(const std::string& prefix) {
        std::size_t n = speech_->spoken().size();
        for (int quiet = 0, i = 0; quiet < 10 && i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::size_t m = speech_->spoken().size();
            quiet = m == n ? quiet + 1 : 0;
            n = m;
        }
        int count = 0;
        for (const auto& s : speech_->spoken()) count += s.rfind(prefix, 0) == 0;
        return count;
    }
    int console_count(const std::string& piece) {
        const std::string all = console_.text();
        int n = 0;
        for (auto at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) ++n;
        return n;
    }
    std::vector<std::pair<unsigned, unsigned>> beeps_after_threads() {
        for (int i = 0; i < 300 && !alarm_threads().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard g(os_->mu);
        return os_->beeps;
    }

    std::shared_ptr<BeepingPlatform> os_ = std::make_shared<BeepingPlatform>();
    Hwnd game_ = 0, notepad_ = 0;
    std::mutex mu_;
    double t0_ = 0;
    int steps_ = 0;
    double last_alert_ = 0.0;
    std::vector<double> alerts_;
    std::function<void(double)> on_step_;
    std::atomic<bool> paused_{false};
    std::atomic<int> locked_notes_{0};
    std::optional<corvel::Hook<void(bool)>::Installation> paused_seam_, locked_seam_;
};

TEST_F(FocusWatch, ShortLossIsOnePauseAndOneResumeWithoutNagOrRefocus) {
    focus_back_at(100.0);
    pk::check_abort();
    EXPECT_GE(age(), 100.0);
    EXPECT_EQ(said("Bot paused."), 1);
    EXPECT_EQ(said("Bot resumed."), 1);
    EXPECT_EQ(console_count("Game lost focus - bot paused."), 1);
    EXPECT_EQ(console_count("Game focused - bot resumed."), 1);
    EXPECT_EQ(said("Warning."), 0);
    EXPECT_EQ(os_->set_foreground_calls, 0) << "no re-focus attempt before 180 s";
    EXPECT_FALSE(paused_);
    EXPECT_EQ(pk::focus_state().pause_started, 0.0);
}

TEST_F(FocusWatch, LongLossNagsEveryMinuteAfterThreeAndAlarmsWithBeepsFromTen) {
    focus_back_at(700.0);
    pk::check_abort();
    ASSERT_EQ(alerts_.size(), 9u);  // nags at minutes 3 .. 9, alarms at 10 and 11
    EXPECT_GT(alerts_.front(), 180.0);
    EXPECT_LT(alerts_.front(), 181.0);
    for (std::size_t i = 1; i < alerts_.size(); ++i) {
        EXPECT_GT(alerts_[i] - alerts_[i - 1], 60.0);
        EXPECT_LT(alerts_[i] - alerts_[i - 1], 61.0);
    }
    EXPECT_EQ(said("Warning. The bot has been paused for "), 7);
    EXPECT_EQ(said("Warning. The bot has been paused for 3 minutes. Please focus the game window."), 1);
    EXPECT_EQ(console_count("STILL PAUSED \u2014 game unfocused for 9 min; focus the game window."), 1);
    EXPECT_EQ(said("Alarm. The bot has been stuck for "), 2);
    EXPECT_GE(alerts_[7], 600.0);
    EXPECT_EQ(said("Alarm. The bot has been stuck for 10 minutes and cannot reach the game. Please check it."), 1);
    EXPECT_EQ(console_count("ALARM \u2014 game has been unfocusable for 11 min; the bot cannot farm. Check the game "
                            "(lock screen / stuck login / minimised)."),
              1);
    EXPECT_EQ(console_count("auto-refocus FAILED \u2014 the game window did not come to the foreground. In the way: "),
              9);
    EXPECT_EQ(console_count(". Retrying in 60s."), 9);
    const std::vector<std::pair<unsigned, unsigned>> pattern = {{1200, 180}, {900, 180}, {1200, 180}, {700, 260}};
    std::vector<std::pair<unsigned, unsigned>> twice = pattern;
    twice.insert(twice.end(), pattern.begin(), pattern.end());
    EXPECT_EQ(beeps_after_threads(), twice);
    EXPECT_EQ(said("Bot paused."), 1);
    EXPECT_EQ(said("Bot resumed."), 1);
}

TEST_F(FocusWatch, AGameThatHasClosedHasNotLostTheFocusAndIsLeftToTheProcessWatcher) {
    {
        std::lock_guard g(os_->mu);
        std::erase_if(os_->windows, [this](const corvel::testing::FakeWindow& w) { return w.hwnd == game_; });
        os_->exit_codes[5120] = 1;
    }
    on_step_ = [](double age) {
        if (age >= 2.0) corvel::process::set_game_gone(true);  // the watcher has said so and stood down
        if (age >= 60.0) pk::set_abort_flag(true);            // a caller held past that ends here
    };
    EXPECT_NO_THROW(pk::check_abort());
    corvel::process::set_game_gone(false);
    EXPECT_GE(age(), 2.0);
    EXPECT_LT(age(), 3.0) << "the caller goes on once the run stands down";
    EXPECT_EQ(said("Bot paused."), 0);
    EXPECT_EQ(console_count("Game lost focus"), 0);
    EXPECT_FALSE(paused_);
}

TEST_F(FocusWatch, RefocusThatWorksEndsThePauseWithTheSuccessLine) {
    os_->refuse_foreground = false;
    pk::check_abort();
    EXPECT_GT(age(), 180.0);
    EXPECT_LT(age(), 182.0);
    EXPECT_EQ(console_count("auto-refocus SUCCEEDED after 3 min unfocused \u2014 resuming."), 1);
    EXPECT_EQ(said("Warning."), 0) << "the pause ended before its first nag";
    EXPECT_EQ(said("Bot resumed."), 1);
}

TEST_F(FocusWatch, LockedSessionIsWaitedOutQuietly) {
    os_->session = corvel::testing::FakePlatform::session_with(0);
    std::atomic<double> unlocked_at{0.0};
    std::atomic<int> beeps_while_locked{0};
    on_step_ = [&](double t) {
        std::lock_guard g(os_->mu);
        if (t < 2000.0) {
            beeps_while_locked = static_cast<int>(os_->beeps.size());
        } else if (unlocked_at == 0.0) {
            os_->session = corvel::testing::FakePlatform::unlocked_session();
            unlocked_at = t;
        }
        if (t >= 2400.0) os_->fg = game_;
    };
    pk::check_abort();
    EXPECT_EQ(console_count("the computer is LOCKED \u2014 the bot cannot focus the game until you unlock it. Waiting "
                            "quietly; farming resumes by itself once you are back."),
              3);  // at 0, 900 and 1800 s
    EXPECT_EQ(beeps_while_locked.load(), 0);
    EXPECT_GT(locked_notes_.load(), 0);
    ASSERT_FALSE(alerts_.empty());
    EXPECT_GE(alerts_.front(), 2000.0);
    EXPECT_GE(said("Alarm."), 1);
    EXPECT_EQ(said("Warning. The bot has been paused"), 0) << "the first nag after the unlock is an alarm";
    EXPECT_FALSE(beeps_after_threads().empty());
}

TEST_F(FocusWatch, BackgroundModeSwitchedOnMidPauseResumesWithoutTheFocus) {
    on_step_ = [](double t) {
        if (t >= 50.0) pk::set_background_mode(true);
    };
    pk::check_abort();
    EXPECT_EQ(console_count("Activated while bot was paused - resuming."), 1);
    EXPECT_EQ(said("Bot resumed."), 1);
    EXPECT_EQ(console_count("Game focused - bot resumed."), 0);
    EXPECT_EQ(pk::focus_state().pause_started, 0.0);
    EXPECT_FALSE(paused_);
    const int steps = steps_;
    pk::check_abort();  // background mode: returns at once, game still unfocused
    EXPECT_EQ(steps_, steps);
}

TEST_F(FocusWatch, StartupGraceToleratesUnderThreeSecondsUnfocused) {
    struct Case {
        double unfocused_for;
        bool held;
    };
    for (const Case c : {Case{2.0, false}, Case{4.0, true}}) {
        SCOPED_TRACE(c.unfocused_for);
        pk::set_startup_focus_grace_until(corvel::clock::monotonic() + 60.0);
        on_step_ = [this](double) { give_focus(); };  // a held caller is let go at its first step
        const double start = corvel::clock::monotonic();
        double first_held = -1.0;
        {
            std::lock_guard g(os_->mu);
            os_->fg = notepad_;
        }
        while (corvel::clock::monotonic() - start < c.unfocused_for) {
            const int before = steps_;
            pk::check_abort();
            if (steps_ != before && first_held < 0) first_held = corvel::clock::monotonic() - start;
            if (steps_ != before) {
                std::lock_guard g(os_->mu);
                os_->fg = notepad_;
            }
            clock_->advance(0.1);
        }
        EXPECT_EQ(first_held >= 0, c.held);
        if (c.held) {
            EXPECT_GE(first_held, 3.0);
            EXPECT_LT(first_held, 3.5);
        }
        give_focus();
        pk::check_abort();  // seen focused: the grace counter starts afresh
        EXPECT_EQ(pk::grace_unfocused_since(), 0.0);
        clock_->advance(5.0);
    }
}

TEST_F(FocusWatch, StandDownCasesHoldNobody) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        double waited;  // seconds of pump sleep per call
    };
    const Case cases[] = {
        {"login walk running", [] { ss::login_in_progress.set(); }, 0.2},
        {"menu flow asked", [] { ss::suppress_focus_pause.clear(); }, 0.5},
        {"relaunch or in-place login running", [] { corvel::process::recovery_begin(); }, 0.2},
        {"relaunch just over, in its grace",
         [] {
             corvel::process::recovery_begin();
             corvel::process::recovery_end();
         },
         0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        focus_back_at(age() + 30.0);  // a caller held by mistake is let go, and the row fails instead of hanging
        const double start = corvel::clock::monotonic();
        pk::check_abort();
        EXPECT_NEAR(corvel::clock::monotonic() - start, c.waited, 1e-6);
        EXPECT_EQ(said("Bot paused."), 0);
        EXPECT_GT(os_->set_foreground_calls, 0) << "one quick re-focus";
        os_->set_foreground_calls = 0;
        ss::login_in_progress.clear();
        ss::suppress_focus_pause.set();
        corvel::process::recovery_end();
        corvel::process::set_recovery_grace_until(0.0);
    }
}

TEST_F(FocusWatch, ALossPastARelaunchsGraceIsAPauseAgain) {
    corvel::process::recovery_begin();
    corvel::process::recovery_end();
    clock_->advance(46.0);
    focus_back_at(5.0);
    pk::check_abort();
    EXPECT_EQ(said("Bot paused."), 1);
    EXPECT_EQ(said("Bot resumed."), 1);
}

TEST_F(FocusWatch, LockedLineAtMostEvery900Seconds) {
    const std::string line = "the computer is LOCKED";
    pk::log_locked_once();
    clock_->advance(899.0);
    pk::log_locked_once();
    clock_->advance(1.0);
    pk::log_locked_once();
    EXPECT_EQ(console_count(line), 2);
}

TEST_F(FocusWatch, AlarmBeepReturnsAtOnceAndPlaysThePatternOnItsOwnThread) {
    pk::alarm_beep();
    pk::alarm_beep();
    const auto beeps = beeps_after_threads();
    EXPECT_EQ(beeps.size(), 8u);
}

TEST_F(FocusWatch, AlarmBeepSwallowsAFailingBeep) {
    class Throwing : public BeepingPlatform {
    public:
        bool beep(unsigned, unsigned) override { throw corvel::OSError("no Beep"); }
    };
    corvel::platform::install(std::make_shared<Throwing>());
    EXPECT_NO_THROW(pk::alarm_beep());
    for (int i = 0; i < 300 && !alarm_threads().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(alarm_threads().empty());
    EXPECT_EQ(console_.text().find("Exception in thread"), std::string::npos);
    corvel::platform::install(os_);
}

}  // namespace
