// The recovery state and the manual-login latch, and the full recovery's refusals, paths and
// single-flight lock, on a scripted desktop and a manual clock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "actions/coordination.h"
#include "process/recovery_brackets.h"
#include "recovery_fixture.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {
namespace {

using actions::LoginResult;

class RecoveryState : public RecoveryTest {
protected:
    void fail_times(int n) {
        for (int i = 0; i < n; ++i) process::note_recovery_result(false);
    }
};

TEST_F(RecoveryState, GraceLastsFortyFiveSecondsAfterTheEnd) {
    process::recovery_begin();
    EXPECT_TRUE(process::is_recovering());
    clock_->advance(600.0);
    EXPECT_TRUE(process::is_recovering()) << "a running recovery has no time limit";
    process::recovery_end();
    clock_->advance(44.0);
    EXPECT_TRUE(process::is_recovering());
    clock_->advance(2.0);
    EXPECT_FALSE(process::is_recovering());
}

TEST_F(RecoveryState, TheThirdCountedFailureLatchesWithOneForcedAlarm) {
    fail_times(2);
    EXPECT_FALSE(process::manual_login_needed());
    fail_times(1);
    EXPECT_TRUE(process::manual_login_needed());
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(heard(), (std::vector<std::string>{"Manual login needed. The game restarted but I cannot log in on my own. "
                                                 "Please log in. I will continue once you are back in the game."}));
    fail_times(1);
    EXPECT_EQ(process::recovery_fail_streak(), 4);
    EXPECT_EQ(beeps_, 1) << "no second forced alarm";
}

TEST_F(RecoveryState, FailuresOfflineOrAtTheScreenReaderAreNotCounted) {
    internet_ = false;
    fail_times(3);
    EXPECT_EQ(process::recovery_fail_streak(), 0);
    internet_ = true;
    process::set_speech_bail(true);
    fail_times(1);
    EXPECT_EQ(process::recovery_fail_streak(), 0);
    EXPECT_TRUE(logged("not counting this as a failed recovery \u2014 it stopped at the screen reader, so the login was "
                       "never attempted"));
    process::set_speech_bail(false);
    fail_times(2);
    process::note_recovery_result(true);
    EXPECT_EQ(process::recovery_fail_streak(), 0);
    EXPECT_FALSE(process::manual_login_needed());
}

TEST_F(RecoveryState, TheAlarmIsSpacedFortyFiveSecondsForFiveMinutesThenFiveMinutes) {
    const double t0 = clock_->now();
    fail_times(3);  // the forced first alarm at t0
    std::vector<long long> at;
    int seen = beeps_;
    for (int s = 5; s <= 900; s += 5) {
        clock_->set(t0 + s);
        process::fire_manual_alarm();
        if (beeps_ != seen) at.push_back(s);
        seen = beeps_;
    }
    EXPECT_EQ(at, (std::vector<long long>{45, 90, 135, 180, 225, 270, 570, 870}));
}

TEST_F(RecoveryState, ALockedComputerGetsOneQuietNotePerFifteenMinutes) {
    lock_screen(true);
    const double t0 = clock_->now();
    process::fire_manual_alarm(true);
    clock_->set(t0 + 900.0);
    process::fire_manual_alarm(true);
    clock_->set(t0 + 901.0);
    process::fire_manual_alarm(true);
    EXPECT_EQ(beeps_, 0);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(count_logged("waiting for a manual login, but the computer is LOCKED \u2014 staying quiet until it is "
                           "unlocked."),
              2)
        << "at the first call (never before) and strictly after 900 s";
}

TEST_F(RecoveryState, ClearingWithoutALatchSaysNothingButResetsTheEpisode) {
    fail_times(2);
    process::set_manual_alarm_since(clock_->now());
    process::note_recovery_stage("login");
    process::clear_manual_login_latch();
    EXPECT_EQ(process::recovery_fail_streak(), 0);
    EXPECT_EQ(process::manual_alarm_since(), 0.0);
    EXPECT_EQ(process::last_recovery_stage(), "");
    EXPECT_FALSE(logged("clearing the manual-login latch"));
    fail_times(3);
    process::clear_manual_login_latch();
    EXPECT_TRUE(logged("game signals are back \u2014 clearing the manual-login latch and resuming auto-recovery"));
    EXPECT_FALSE(process::manual_login_needed());
}

// ---- the full recovery ----------------------------------------------------------------------------

class Restart : public RecoveryTest {
protected:
    void SetUp() override {
        RecoveryTest::SetUp();
        process::set_game_exe_path("C:\\Games\\Vellmark\\orrin.exe");
        os->process_table = std::vector<platform::ProcessEntry>{};  // no client of ours beyond the window's
        os->start = [this](const std::string&, const std::vector<std::string>&) {
            game_window(7000);
            platform::ProcessStart s;
            s.started = true;
            s.pid = 7000;
            return s;
        };
        // taskkill ends what it names
        os->command = [this](const std::vector<std::string>& argv) {
            platform::CommandResult r;
            r.ran = true;
            if (argv.size() >= 3 && argv[0] == "taskkill") {
                std::lock_guard g(os->mu);
                for (auto it = os->windows.begin(); it != os->windows.end();) {
                    if (argv[1] == "/IM" || std::to_string(it->pid) == argv[2]) {
                        os->exit_codes[it->pid] = 1;
                        it = os->windows.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            return r;
        };
    }
    bool killed_something() {
        for (const auto& c : os->commands)
            if (!c.empty() && c[0] == "taskkill") return true;
        return false;
    }
};

TEST_F(Restart, RefusalsTryNothingAndNeverLatch) {
    const struct {
        const char* name;
        bool paused;
        bool locked;
        const char* line;
    } cases[] = {
        {"owner's pause", true, false, "restart requested while the owner has the bot PAUSED"},
        {"lock screen", false, true, "the computer is LOCKED \u2014 not killing or relaunching the game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        config::set("game_paused", std::string(c.paused ? "True" : "False"));
        lock_screen(c.locked);
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(shared_state::restart_and_login());
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(process::recovery_fail_streak(), 0) << "nothing was tried";
        EXPECT_FALSE(process::manual_login_needed());
        EXPECT_TRUE(os->started.empty());
        EXPECT_FALSE(killed_something());
    }
}

TEST_F(Restart, ADeathRecoveryKeepsARunningClientAndAGoneOneIsStillRelaunched) {
    // A dead character stands still and its respawn menu holds the keys: no relaunch mends that.
    game_window();
    login_answers({LoginResult::logged_in, LoginResult::logged_in});
    shared_state::begin_death_round();
    EXPECT_FALSE(shared_state::restart_and_login(true));
    EXPECT_FALSE(killed_something());
    EXPECT_TRUE(os->started.empty());
    EXPECT_TRUE(logged("a death recovery owns the character \u2014 not relaunching a game that runs"));
    {
        std::lock_guard g(os->mu);
        os->windows.clear();  // the client is gone meanwhile
        os->exit_codes[5120] = 1;
    }
    const bool relaunched = shared_state::restart_and_login();
    shared_state::death_recovering().clear();
    EXPECT_TRUE(relaunched);
    EXPECT_EQ(os->started.size(), 1u);
}

TEST_F(Restart, AFrozenClientIsRelaunchedWhateverOwnsTheCharacterAndTheRelaunchSaysTheFreeze) {
    game_window();
    login_answers({LoginResult::logged_in});
    shared_state::begin_death_round();
    bool relaunched = false;
    {
        process::brackets::FrozenRelaunch frozen;
        relaunched = shared_state::restart_and_login();
    }
    shared_state::death_recovering().clear();
    EXPECT_TRUE(relaunched) << "the login walk takes a character that logs in dead";
    EXPECT_EQ(os->started.size(), 1u);
    const auto said = heard();
    EXPECT_EQ(std::count(said.begin(), said.end(), std::string("The game is frozen. Restarting it.")), 1);
    EXPECT_EQ(std::count(said.begin(), said.end(), std::string("Restarting the game.")), 0);
}

TEST_F(Restart, AFrozenClientsKillAndRelaunchLineIsLoggedOnlyWhenTheRelaunchBegins) {
    const process::brackets::FreezeLine line{.logged = "GAME FROZEN \u2014 for the test. Killing and relaunching it.",
                                             .console = "[process] GAME FROZEN (test) \u2014 restarting."};
    const struct {
        const char* name;
        bool program;
        bool begins;
    } cases[] = {{"no program to start: refused", false, false}, {"a program to start: begins", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        process::set_game_exe_path(c.program ? std::optional<std::string>("C:\\Games\\Vellmark\\orrin.exe")
                                             : std::nullopt);
        game_window();
        login_answers({LoginResult::logged_in});
        const int before = count_logged("Killing and relaunching it.");
        {
            process::brackets::FrozenRelaunch frozen{line};
            EXPECT_EQ(shared_state::restart_and_login(), c.begins);
        }
        EXPECT_EQ(count_logged("Killing and relaunching it.") - before, c.begins ? 1 : 0);
        EXPECT_EQ(count_logged("crash recovery: killing and relaunching the game"), 0) << "one start line";
        EXPECT_TRUE(process::brackets::freeze_line_here().logged.empty()) << "the line is the scope's";
    }
}

TEST_F(Restart, WithNoProgramToStartNothingIsKilledAndTheUserHearsWhyOnce) {
    process::set_game_exe_path(std::nullopt);
    game_window();  // a frozen client: killing it without a program to start would end the game for good
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(shared_state::restart_and_login());
    EXPECT_FALSE(killed_something());
    EXPECT_TRUE(os->started.empty());
    EXPECT_EQ(heard(), std::vector<std::string>{process::NO_GAME_EXE_SPOKEN});
    EXPECT_FALSE(process::manual_login_needed()) << "no relaunch was tried, so none failed";
    EXPECT_EQ(process::recovery_fail_streak(), 0);
    clock_->advance(process::MANUAL_ALARM_SLOW_GAP);
    EXPECT_FALSE(shared_state::restart_and_login());
    EXPECT_EQ(heard().size(), 2u) << "said again after its gap";
}

TEST_F(Restart, OnlyTheExactTextTrueIsThePause) {
    config::set("game_paused", std::string("true"));
    login_answers({LoginResult::logged_in});
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_FALSE(logged("PAUSED"));
}

TEST_F(Restart, AFreshSignalFromALiveClientAbortsWithSuccessUnlessForced) {
    game_window();
    signal_age(5.0);
    login_answers({LoginResult::logged_in});
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_TRUE(logged("restart aborted \u2014 the game reported a fresh signal 5s ago, so it is ALIVE"));
    EXPECT_FALSE(killed_something());
    EXPECT_EQ(logins_, 0u);
    EXPECT_TRUE(shared_state::restart_and_login(true));
    EXPECT_TRUE(killed_something()) << "forced: the live-looking client is killed";
    EXPECT_FALSE(logged("process is GONE"));
}

TEST_F(Restart, AFreshSignalFromAGoneProcessIsACrash) {
    signal_age(5.0);
    login_answers({LoginResult::logged_in});
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_TRUE(logged("the game reported a signal 5s ago but the process is GONE \u2014 that is a crash mid-farm"));
    EXPECT_EQ(os->started.size(), 1u);
    EXPECT_EQ(process::game_pid(), 7000u);
}

TEST_F(Restart, ASignalTwentySecondsOldIsNotFresh) {
    game_window();
    signal_age(20.0);
    login_answers({LoginResult::logged_in});
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_TRUE(killed_something());
}

TEST_F(Restart, ARelaunchWaitsItsBoundsAndEndsLoggedIn) {
    config::set("login_boot_wait", std::string("0"));
    login_answers({LoginResult::no_login_needed});
    const double t0 = clock_->now();
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_EQ(process::last_recovery_stage(), "");
    EXPECT_TRUE(logged("crash recovery: killing and relaunching the game"));
    EXPECT_EQ(reattaches_, 1) << "the agent link was attached before";
    EXPECT_TRUE(logged("injector re-attached to the relaunched game"));
    EXPECT_NEAR(clock_->now() - t0, 2.0 + 0.5 + 3.0, 0.01) << "kill settle, one window poll, the least boot wait";
    EXPECT_FALSE(process::recovery_active());
    EXPECT_TRUE(process::is_recovering()) << "the grace window began";
    EXPECT_FALSE(shared_state::pause_background.is_set()) << "the menu pause was left";
}

TEST_F(Restart, AClosedGamesRelaunchSaysOneLineAndARelaunchNoClosedLineCameBeforeSaysItsOwn) {
    config::set("login_boot_wait", std::string("0"));
    config::set("freeze_restart_after", std::string("0"));  // the freeze check has its own tests
    seams_.install(shared_state::restart_enabled_hook(), [] { return true; });
    login_answers({LoginResult::logged_in});
    process::WatchLoopState loop;
    const auto tick = [&] {
        clock_->advance(5.0);
        process::watch_tick(loop);
    };
    game_window(4242);
    tick();
    {
        std::lock_guard g(os->mu);
        os->windows.clear();  // the client closed under the run
        os->exit_codes[4242] = 1;
    }
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_EQ(os->started.size(), 1u) << "the watcher relaunched it";
    EXPECT_TRUE(logged("crash recovery: killing and relaunching the game"));
    EXPECT_EQ(heard(), std::vector<std::string>{process::GAME_CLOSED_RELAUNCH_SPOKEN}) << "one event, one line";

    // A later relaunch for a client that did not close (a frozen one): nothing was said before it.
    EXPECT_TRUE(shared_state::restart_and_login(true));
    EXPECT_EQ(os->started.size(), 2u);
    EXPECT_EQ(heard(), (std::vector<std::string>{process::GAME_CLOSED_RELAUNCH_SPOKEN, "Restarting the game."}));
}

TEST_F(Restart, AWindowThatNeverComesWaitsAtLeastThirtySecondsAndNamesTheSetting) {
    config::set("relaunch_window_wait", std::string("10"));
    os->start = [](const std::string&, const std::vector<std::string>&) {
        platform::ProcessStart s;
        s.started = true;
        s.pid = 7001;
        return s;
    };
    const double t0 = clock_->now();
    EXPECT_FALSE(shared_state::restart_and_login());
    EXPECT_NEAR(clock_->now() - t0, 2.0 + 30.0, 0.6);
    EXPECT_TRUE(logged("game window did not reappear within 10s"));
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().back(), "The game did not restart.");
    EXPECT_EQ(process::recovery_fail_streak(), 1);
}

TEST_F(Restart, AfterALoginStageARespondingWindowIsOnlyLoggedIn) {
    game_window();
    process::note_recovery_stage("login");
    login_answers({LoginResult::logged_in});
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_TRUE(logged("retrying the login WITHOUT killing it again"));
    EXPECT_FALSE(killed_something());
    EXPECT_TRUE(os->started.empty());
    ASSERT_FALSE(os->windows.empty());
    os->windows.front().hung = true;
    process::note_recovery_stage("login");
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_TRUE(killed_something()) << "a hung window is killed and relaunched";
}

TEST_F(Restart, ThreeFailedLoginsPauseTenSecondsEachAndLeaveTheLoginStage) {
    attached_ = false;
    process::set_login_callback([this]() -> LoginResult {
        ++logins_;
        throw std::runtime_error("walk lost");
    });
    waited_ = 0.0;
    EXPECT_FALSE(shared_state::restart_and_login());
    EXPECT_EQ(logins_, 3u);
    for (const char* n : {"1", "2", "3"}) {
        EXPECT_TRUE(logged(std::string("login attempt ") + n + "/3 error: RuntimeError('walk lost')"));
        EXPECT_TRUE(logged(std::string("login attempt ") + n + "/3 failed \u2014 refocusing and retrying in 10s"));
    }
    EXPECT_NEAR(waited_, 2.0 + 0.5 + 30.0 + 30.0, 0.01) << "settle, poll, boot wait, three pauses";
    ASSERT_FALSE(heard().empty());
    EXPECT_EQ(heard().back(), "I could not log back in after three tries. Please log in manually.");
    EXPECT_EQ(process::last_recovery_stage(), "login");
    EXPECT_EQ(reattaches_, 0) << "the link was not attached before";
    EXPECT_FALSE(logged("re-attach"));
}

TEST_F(Restart, ALoginThatAsksForARecoveryGetsFalseAtOnce) {
    std::optional<bool> inner;
    process::set_login_callback([&inner] {
        inner = shared_state::restart_and_login(true);
        return LoginResult::logged_in;
    });
    EXPECT_TRUE(shared_state::restart_and_login());
    EXPECT_EQ(inner, false);
    EXPECT_TRUE(logged("restart_and_login already running on another thread \u2014 skipping this duplicate request"));
    EXPECT_FALSE(process::recovery_lock_busy());
}

TEST_F(Restart, TheLatchRefusesBeforeTheLockWithItsAlarm) {
    process::set_manual_login_needed(true);
    EXPECT_FALSE(shared_state::restart_and_login());
    EXPECT_EQ(beeps_, 1);
    EXPECT_FALSE(logged("already running"));
    EXPECT_FALSE(process::is_recovering()) << "nothing was begun";
}

TEST_F(Restart, AnErrorOfAnUnguardedStepClosesTheBracketsAndReportsNothing) {
    os->start = [](const std::string&, const std::vector<std::string>&) -> platform::ProcessStart {
        throw std::runtime_error("never");
    };
    seams_.install(process::wait_hook(), [](double) { throw std::runtime_error("clock broke"); });
    EXPECT_THROW(shared_state::restart_and_login(), std::runtime_error);
    EXPECT_FALSE(process::recovery_active());
    EXPECT_FALSE(process::recovery_lock_busy());
    EXPECT_FALSE(shared_state::pause_background.is_set());
    EXPECT_EQ(process::recovery_fail_streak(), 0);
}

TEST_F(Restart, AStopEndsTheRelaunchInTheWaitItCameInAndNothingOfItFollows) {
    // The stop comes in the first wait of the given length; what the relaunch had done by then stays
    // done, and nothing after it happens.
    const struct {
        const char* name;
        double wait;
        std::size_t started;  // clients started
        std::size_t logins;   // login walks begun
    } cases[] = {
        {"kill settle", process::KILL_SETTLE, 0, 0},
        {"window poll", process::WINDOW_WAIT_POLL, 1, 0},
        {"boot wait", 30.0, 1, 0},
        {"login retry pause", process::LOGIN_RETRY_PAUSE, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rest();
        os->started.clear();
        game_window();
        process::set_login_callback([this]() -> LoginResult {
            ++logins_;
            return LoginResult::failed;
        });
        logins_ = 0;
        bool stopped = false;
        const auto abort_test = shared_state::abort_test_hook().install([&stopped] {
            if (stopped) throw ScriptExit{"Script aborted by user.", 1};
        });
        const auto waits = process::wait_hook().install([&](double s) {
            clock_->advance(s);
            if (s == c.wait) stopped = true;
        });
        const std::size_t heard_before = heard().size();
        EXPECT_THROW(shared_state::restart_and_login(true), ScriptExit);
        EXPECT_EQ(os->started.size(), c.started);
        EXPECT_EQ(logins_, c.logins);
        EXPECT_EQ(heard().size(), heard_before + 1) << "the relaunch's own line only";
        EXPECT_FALSE(process::recovery_active());
        EXPECT_FALSE(process::recovery_lock_busy());
        EXPECT_FALSE(shared_state::pause_background.is_set());
        EXPECT_EQ(process::recovery_fail_streak(), 0) << "a stopped relaunch did not fail";
        EXPECT_THROW(shared_state::restart_and_login(true), ScriptExit) << "none begins after the stop";
        EXPECT_EQ(os->started.size(), c.started);
    }
}

// ---- logging in place -----------------------------------------------------------------------------

class InPlace : public RecoveryTest {};

TEST_F(InPlace, TheAnswerDecidesWhatIsReportedAndReattached) {
    const struct {
        const char* name;
        LoginResult answer;
        bool attached;
        LoginResult returned;
        long long streak;
        int reattaches;
        bool game_signal;  // a login that went through counts as the game answering
    } cases[] = {
        {"logged in, link up", LoginResult::logged_in, true, LoginResult::logged_in, 0, 0, true},
        {"logged in, link down", LoginResult::logged_in, false, LoginResult::logged_in, 0, 1, true},
        {"failed", LoginResult::failed, false, LoginResult::failed, 1, 0, false},
        {"in the world already", LoginResult::no_login_needed, false, LoginResult::no_login_needed, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rest();
        reattaches_ = 0;
        attached_ = c.attached;
        login_answers({c.answer});
        int begun = 0;
        EXPECT_EQ(process::login_in_place([&begun] { ++begun; }), c.returned);
        EXPECT_EQ(begun, 1) << "every walk that ran began once";
        EXPECT_EQ(process::recovery_fail_streak(), c.streak);
        EXPECT_EQ(reattaches_, c.reattaches);
        EXPECT_TRUE(process::is_recovering()) << "the grace window began";
        const std::optional<double> age = process::game_signals_age();
        EXPECT_EQ(age.has_value() && *age < 1.0, c.game_signal);
    }
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "nothing is spoken";
}

TEST_F(InPlace, LockedOrBusyRefusesWithoutTouchingAnything) {
    login_answers({LoginResult::logged_in});
    int begun = 0;
    const process::LoginBegun count_begun = [&begun] { ++begun; };
    lock_screen(true);
    EXPECT_EQ(process::login_in_place(count_begun), LoginResult::failed);
    EXPECT_TRUE(logged("the computer is LOCKED \u2014 not attempting a login until it is unlocked"));
    EXPECT_FALSE(process::is_recovering());
    lock_screen(false);
    const int lines = static_cast<int>(file_lines().size());
    {
        SingleFlight::Guard held{process::brackets::recovery_flight()};
        EXPECT_EQ(process::login_in_place(count_begun), LoginResult::failed);
    }
    EXPECT_EQ(static_cast<int>(file_lines().size()), lines) << "no line when the lock is taken";
    EXPECT_EQ(logins_, 0u);
    EXPECT_EQ(begun, 0) << "a refusal never begins";
}

TEST_F(InPlace, ASilentScreenReaderStopsItBeforeAnyKey) {
    seams_.install(process::speech_running_hook(), [] { return true; });  // running, nothing heard, no reader
    os->process_table = std::vector<platform::ProcessEntry>{};
    login_answers({LoginResult::logged_in});
    int begun = 0;
    EXPECT_EQ(process::login_in_place([&begun] { ++begun; }), LoginResult::failed);
    EXPECT_EQ(logins_, 0u);
    EXPECT_EQ(process::recovery_fail_streak(), 0) << "no result reported";
    EXPECT_EQ(begun, 1) << "the reader's proof is part of an attempt that began";
}

}  // namespace
}  // namespace corvel::testing
