// The disconnect ladder on a manual clock: every wait step of a parked thread moves the clock, so
// hundreds of seconds of outage pass in a blink and the shared schedule can be read off a timeline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "../agentlink/fake_agent.h"
#include "../agentlink/fresh_link.h"
#include "../logger/logger_fixture.h"
#include "../platform/fake_platform.h"
#include "watch_test_clock.h"
#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "package/disconnect.h"
#include "package/pump.h"
#include "package/run_control.h"
#include "process/process.h"
#include "shared_state/shared_state.h"
#include "stats/stats.h"
#include "shared_state/game_recovery.h"
#include "window/window.h"

namespace pk = corvel::package;
namespace ss = corvel::shared_state;
using corvel::testing::FakeAgent;
using corvel::testing::FakePlatformScope;

namespace {

// What the ladder asks of process supervision and the statistics; empty members keep the provider's own.
struct Providers {
    std::function<bool()> game_process_alive;
    std::function<bool()> restart_enabled;
    std::function<void()> restart_now;
    std::function<bool()> host_internet_up;
    std::function<bool()> run_login_callback;
    std::function<void(bool)> stats_note_paused;
};

// The providers replaced at their own seams for one scope.
struct ProvidersInstalled {
    struct LoginCallback {
        // A scripted walk answers true for logged in, false for given up.
        explicit LoginCallback(std::function<bool()> f) {
            using corvel::actions::LoginResult;
            if (!f) {
                corvel::process::set_login_callback(nullptr);
                return;
            }
            corvel::process::set_login_callback(
                [f = std::move(f)] { return f() ? LoginResult::logged_in : LoginResult::failed; });
        }
        ~LoginCallback() { corvel::process::set_login_callback(nullptr); }
    };
    corvel::Hook<bool()>::Installation alive, enabled, restart;
    corvel::Hook<bool(double)>::Installation internet;
    corvel::Hook<void(bool)>::Installation paused;
    LoginCallback login;
};

ProvidersInstalled install(const Providers& p) {
    namespace pr = corvel::process;
    auto restart = p.restart_now;
    auto internet = p.host_internet_up;
    return {corvel::window::game_process_alive_hook().install(p.game_process_alive),
            corvel::shared_state::restart_enabled_hook().install(p.restart_enabled),
            corvel::shared_state::restart_now_hook().install(restart ? std::function<bool()>([restart] {
                restart();
                return false;
            })
                                                   : nullptr),
            pr::host_internet_up_hook().install(internet ? std::function<bool(double)>([internet](double) {
                return internet();
            })
                                                         : nullptr),
            corvel::stats::note_paused_hook().install(p.stats_note_paused),
            ProvidersInstalled::LoginCallback(p.run_login_callback)};
}

class Ladder : public corvel::testing::LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        clock_->advance(corvel::testing::next_watch_clock_offset());  // announcement times of an earlier test lie far behind
        t0_ = corvel::clock::monotonic();
        auto game = os_->add("Vellmark", "SunAwtFrame", 5120);
        os_->fg = game;  // the focus stage after the ladder lets the caller through
        pk::set_abort_flag(false);
        pk::set_background_mode(false);
        corvel::config::set("abort_script", std::string("False"));
        corvel::config::set("game_paused", std::string("False"));
        ss::game_disconnected.clear();
        ss::login_in_progress.clear();
        pk::dc_reset();
        pk::reset_pause_announcement();
        svc_.game_process_alive = [] { return true; };
        svc_.host_internet_up = [] { return true; };
        svc_.restart_enabled = [] { return false; };
        svc_.restart_now = [this] { mark(restarts_); };
        svc_.run_login_callback = [this] {
            mark(logins_);
            return false;
        };
        svc_.stats_note_paused = [this](bool on) { paused_ = on; };
        pk::pump::set_sleep_for_tests([this](double s) { step(s); });
    }
    void TearDown() override {
        pk::pump::set_sleep_for_tests(nullptr);
        ss::game_disconnected.clear();
        ss::login_in_progress.clear();
        pk::dc_reset();
        pk::reset_pause_announcement();  // an abort while parked leaves the outage's pause announced
        LoggerTest::TearDown();
    }

    double age() { return corvel::clock::monotonic() - t0_; }
    void mark(std::vector<double>& v) { v.push_back(age()); }  // called on a parked thread inside its step
    // One wait step of a parked thread. The clock moves once every parked thread has come to its
    // step (a thread busy in a login walk holds time still), the ladder's claims land on the timeline
    // and the outage ends once it is `until` seconds old.
    void step(double s) {
        std::unique_lock lk(mu_);
        const long round = round_;
        if (++arrived_ >= participants_) {
            advance_locked(s);
        } else {
            cv_.wait(lk, [&] { return round_ != round; });
        }
    }
    void advance_locked(double s) {
        clock_->advance(s);
        const pk::DcState d = pk::dc_state();
        if (d.since != 0.0) {
            if (d.next_nag != last_.next_nag && last_.since != 0.0) nags_.push_back(d.next_nag - pk::DC_NAG_EVERY - d.since);
            if (d.next_offline_say != last_.next_offline_say) offline_.push_back(d.next_offline_say - 300.0 - d.since);
        }
        last_ = d;
        if (age() >= until_) ss::game_disconnected.clear();
        if (on_step_) on_step_(age());
        arrived_ = 0;
        ++round_;
        cv_.notify_all();
    }
    void leave() {
        std::lock_guard g(mu_);
        --participants_;
        if (arrived_ > 0 && arrived_ >= participants_) advance_locked(0.0);
    }
    // Parks `threads` threads in check_abort until the outage is `until` seconds old.
    void run_outage(double until, int threads = 2) {
        until_ = until;
        last_ = {};
        participants_ = threads;
        const auto providers = install(svc_);
        ss::game_disconnected.set();
        std::vector<std::thread> parked;
        for (int i = 0; i < threads; ++i)
            parked.emplace_back([this] {
                try {
                    pk::check_abort();
                } catch (...) {
                }
                leave();
            });
        for (auto& t : parked) t.join();
        participants_ = 1;
        wait_spoken();
    }
    // Speech goes out on its own thread: waits until it has gone quiet.
    void wait_spoken() {
        std::size_t n = speech_->spoken().size();
        for (int quiet = 0, i = 0; quiet < 10 && i < 300; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::size_t m = speech_->spoken().size();
            quiet = m == n ? quiet + 1 : 0;
            n = m;
        }
        timeline_ = speech_->spoken();
    }
    int said(const std::string& prefix) {
        int n = 0;
        for (const auto& s : timeline_) n += s.rfind(prefix, 0) == 0;
        return n;
    }
    bool console_has(const std::string& piece) { return console_.text().find(piece) != std::string::npos; }

    FakePlatformScope os_;
    Providers svc_;
    std::mutex mu_;
    std::condition_variable cv_;
    long round_ = 0;
    int arrived_ = 0, participants_ = 1;
    pk::DcState last_;
    double t0_ = 0, until_ = 0;
    std::vector<std::string> timeline_;
    std::vector<double> restarts_, logins_, nags_, offline_;
    std::function<void(double)> on_step_;
    std::atomic<bool> paused_{false};
};

void expect_near(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_GE(got[i], want[i]) << what << " #" << i;
        EXPECT_LT(got[i], want[i] + 0.5) << what << " #" << i;
    }
}

TEST_F(Ladder, TwoParkedThreadsShareOneScheduleOfLoginsAndNags) {
    run_outage(400.0);
    expect_near(logins_, {90.0, 390.0}, "login walks");
    expect_near(nags_, {120.0, 240.0, 360.0}, "nags");
    EXPECT_EQ(said("The game is still disconnected after "), 3);
    EXPECT_EQ(said("The game is still disconnected after 2 minutes. The bot is not farming."), 1);
    EXPECT_EQ(said("The game is still disconnected after 6 minutes."), 1);
    EXPECT_TRUE(console_has("STILL DISCONNECTED after 4 min \u2014 the bot is doing nothing until the game is back"));
    EXPECT_EQ(said("Logging back in now."), 2);
    EXPECT_EQ(said("Warning. The game disconnected. The bot is paused. Please log back in."), 1);
    EXPECT_EQ(said("Bot resumed."), 1);
    EXPECT_TRUE(console_has("Game disconnected \u2014 bot paused until back in the world."));
    EXPECT_TRUE(console_has("Back in the world - bot resumed."));
    EXPECT_TRUE(restarts_.empty()) << "the process is alive: no relaunch";
    EXPECT_FALSE(paused_) << "the statistics' paused bracket is closed again";
    EXPECT_EQ(pk::dc_state().since, 0.0) << "the ladder is unarmed for the next outage";
}

TEST_F(Ladder, LoginWalkOnOneThreadLeavesTheOthersTicking) {
    svc_.run_login_callback = [this] {
        mark(logins_);
        ss::login_in_progress.set();
        for (int i = 0; i < 50; ++i) pk::pump::sleep(0.1);  // the walk takes a while
        ss::login_in_progress.clear();
        return true;  // in the world at the end
    };
    run_outage(1000.0, 3);
    expect_near(logins_, {90.0}, "login walks");
    EXPECT_EQ(said("Back in the world."), 1);
    EXPECT_EQ(said("Bot resumed."), 1);
    EXPECT_EQ(said("The game is still disconnected"), 0);
}

TEST_F(Ladder, NoInternetGatesTheLoginAndSpeaksAtMostEvery300Seconds) {
    std::atomic<bool> online{false};
    svc_.host_internet_up = [&online] { return online.load(); };
    on_step_ = [&online](double t) { online = t >= 500.0; };
    run_outage(700.0);
    expect_near(offline_, {90.0, 390.0}, "offline messages");
    EXPECT_EQ(said("The computer has no internet. The bot is waiting for the connection to come back."), 2);
    expect_near(logins_, {690.0}, "login walks: the slot is spent while offline");
}

TEST_F(Ladder, RaisingLoginCallbackLogsTheFailureUnspokenAndFreesTheLock) {
    svc_.run_login_callback = [this]() -> bool {
        mark(logins_);
        throw corvel::RuntimeError("walk broke");
    };
    run_outage(100.0);
    EXPECT_TRUE(console_has("login walk failed: RuntimeError('walk broke') \u2014 will retry in 300s"));
    EXPECT_EQ(said("login walk failed"), 0);
    EXPECT_EQ(logins_.size(), 1u);
    ASSERT_TRUE(pk::dc_login_lock().acquire(false)) << "the login lock is free again";
    pk::dc_login_lock().release();
}

TEST_F(Ladder, RelaunchIsClaimedOncePerOutage) {
    struct Case {
        const char* name;
        std::function<bool(double)> alive;  // by age of the outage
        bool restart_enabled;
        const char* game_exe;  // "": no program to start
        std::size_t restarts;
        int restarting_said, cannot_said;
    };
    const Case cases[] = {
        {"gone, restart on", [](double) { return false; }, true, "C:/Games/Vellmark/orrin.exe", 1, 1, 0},
        {"gone, restart on, no program to start", [](double) { return false; }, true, "", 1, 0, 1},
        {"gone, restart off", [](double) { return false; }, false, "C:/Games/Vellmark/orrin.exe", 0, 0, 1},
        {"alive at 45 s, gone later", [](double t) { return t < 46.0; }, true, "C:/Games/Vellmark/orrin.exe", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvel::process::set_game_exe_path(*c.game_exe ? std::optional<std::string>(c.game_exe) : std::nullopt);
        restarts_.clear();
        {
            std::lock_guard g(speech_->record->mu);
            speech_->record->spoken.clear();
        }
        t0_ = corvel::clock::monotonic();
        svc_.game_process_alive = [this, &c] { return c.alive(age()); };
        svc_.restart_enabled = [&c] { return c.restart_enabled; };
        run_outage(400.0);
        if (c.restarts) expect_near(restarts_, {45.0}, "relaunches");
        EXPECT_EQ(restarts_.size(), c.restarts);
        EXPECT_EQ(said("The game has closed. Restarting it now."), c.restarting_said);
        EXPECT_EQ(said("The game has closed. I cannot restart it. Please start the game."), c.cannot_said);
        EXPECT_TRUE(logins_.empty()) << "no login walk while the process is gone";
        clock_->advance(10.0);  // the next outage's announcements are not quiet
    }
}

TEST_F(Ladder, LoginWalkThreadIsNotParked) {
    ss::game_disconnected.set();
    ss::set_login_thread_ident(ss::current_thread_ident());
    pk::check_abort();  // would hang until the outage ends if it were parked
    ss::set_login_thread_ident(std::nullopt);
    EXPECT_EQ(pk::dc_state().since, 0.0) << "the walk's own thread arms no ladder";
}

TEST_F(Ladder, MenuPauseSharesAreHandedBackWhileParkedAndTakenBackAfter) {
    ss::BackgroundPause outer;
    ss::BackgroundPause inner;
    std::atomic<bool> free_while_parked{false};
    on_step_ = [&free_while_parked](double) { free_while_parked = !ss::pause_background.is_set(); };
    until_ = 5.0;
    const auto providers = install(svc_);
    ss::game_disconnected.set();
    pk::check_abort();
    EXPECT_TRUE(free_while_parked);
    EXPECT_TRUE(ss::pause_background.is_set());
    EXPECT_EQ(ss::release_my_background_pause(), 2);
    ss::restore_background_pause(2);
}

TEST_F(Ladder, AbortWhileParkedRaisesAndLeavesTheLadderArmed) {
    on_step_ = [](double t) {
        if (t >= 10.0) pk::set_abort_flag(true);
    };
    until_ = 1e9;
    const auto providers = install(svc_);
    ss::game_disconnected.set();
    EXPECT_THROW(pk::check_abort(), corvel::ScriptExit);
    EXPECT_NE(pk::dc_state().since, 0.0);
    pk::set_abort_flag(false);
}

// Another thread sees the game back and resets the ladder just before this thread's claim (the seam
// runs between the thread's own test of the outage and the claim): the claim must not win from the
// reset ladder's zeroed slots, so nothing of the ended outage happens after the fact.
TEST_F(Ladder, ClaimAfterAnotherThreadResetTheLadderWinsNothing) {
    struct Case {
        const char* slot;
        double at;          // age of the outage at which the other thread ends it
        bool alive, online;
        const char* never_said;
        std::size_t logins;  // login walks of the outage before it ended
    };
    const Case cases[] = {
        {"login", 90.0, true, true, "Logging back in now.", 0},
        {"offline", 90.0, true, false, "The computer has no internet.", 0},
        {"nag", 120.0, true, true, "The game is still disconnected", 1},
        {"relaunch", 45.0, false, true, "The game has closed.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        logins_.clear();
        restarts_.clear();
        {
            std::lock_guard g(speech_->record->mu);
            speech_->record->spoken.clear();
        }
        t0_ = corvel::clock::monotonic();
        svc_.game_process_alive = [&c] { return c.alive; };
        svc_.host_internet_up = [&c] { return c.online; };
        svc_.restart_enabled = [] { return true; };
        std::atomic<int> ended{0};
        auto seam = pk::dc_before_claim_hook().install([&](std::string_view which) {
            if (which != c.slot || age() < c.at || ended.load()) return;
            ss::game_disconnected.clear();  // what the other thread saw
            pk::dc_reset();                 // and what it does on its way out
            ended = 1;
        });
        run_outage(1000.0, 1);
        ASSERT_EQ(ended.load(), 1) << "the seam ended the outage";
        EXPECT_EQ(said(c.never_said), 0);
        EXPECT_EQ(logins_.size(), c.logins) << "no login walk after the outage";
        EXPECT_TRUE(restarts_.empty()) << "no relaunch after the outage";
        EXPECT_EQ(pk::dc_state().since, 0.0);
        clock_->advance(10.0);  // the next outage's announcements are not quiet
    }
}

TEST(DcClaim, BoundClaimsWinOnlyWhileTheLadderHoldsTheirOutage) {
    pk::dc_reset();
    EXPECT_FALSE(pk::dc_claim_in(100.0, "login", 500.0, 300.0)) << "no ladder armed";
    EXPECT_FALSE(pk::dc_claim_relaunch_in(100.0));
    {
        std::lock_guard g(pk::dc_lock());
        pk::dc_state_locked().since = 100.0;
    }
    EXPECT_FALSE(pk::dc_claim_in(99.0, "nag", 500.0, 120.0)) << "another outage";
    EXPECT_FALSE(pk::dc_claim_relaunch_in(99.0));
    EXPECT_TRUE(pk::dc_claim_in(100.0, "nag", 500.0, 120.0));
    EXPECT_FALSE(pk::dc_claim_in(100.0, "nag", 619.0, 120.0)) << "the slot moved by its gap";
    EXPECT_TRUE(pk::dc_claim_relaunch_in(100.0));
    EXPECT_FALSE(pk::dc_claim_relaunch_in(100.0));
    EXPECT_EQ(pk::dc_state().next_nag, 620.0);
    pk::dc_reset();
}

TEST(DcClaim, SlotsMoveByTheirGapAndOtherWordsMeanTheOfflineSlot) {
    pk::dc_reset();
    EXPECT_TRUE(pk::dc_claim("nag", 100.0, 120.0));
    EXPECT_FALSE(pk::dc_claim("nag", 219.9, 120.0));
    EXPECT_TRUE(pk::dc_claim("nag", 220.0, 120.0));
    EXPECT_TRUE(pk::dc_claim("offline", 100.0, 300.0));
    EXPECT_FALSE(pk::dc_claim("anything", 399.0, 300.0));
    EXPECT_TRUE(pk::dc_claim("login", 5.0, 300.0)) << "each word has its own slot";
    const pk::DcState d = pk::dc_state();
    EXPECT_EQ(d.next_nag, 340.0);
    EXPECT_EQ(d.next_offline_say, 400.0);
    EXPECT_EQ(d.next_login_try, 305.0);
    EXPECT_TRUE(pk::dc_claim_relaunch());
    EXPECT_FALSE(pk::dc_claim_relaunch());
    pk::dc_reset();
}

TEST(DcClaim, ManyThreadsClaimingOneSlotWinOnce) {
    pk::dc_reset();
    std::atomic<int> wins{0}, relaunches{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < 200; ++k) wins += pk::dc_claim("login", 50.0, 300.0);
            relaunches += pk::dc_claim_relaunch();
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(wins.load(), 1);
    EXPECT_EQ(relaunches.load(), 1);
    pk::dc_reset();
}

// ---- the position probe through a scripted agent --------------------------------------------

class LadderWithAgent : public Ladder {
protected:
    void SetUp() override {
        Ladder::SetUp();
        corvel::config::set("agent_host", std::string("127.0.0.1"));
        corvel::config::set("agent_port", static_cast<int64_t>(agent_.port()));
        agent_.respond([this](const FakeAgent::Request& r) -> std::optional<std::vector<std::string>> {
            if (r.method == "ping") return FakeAgent::lines({r.id + " OK pong"});
            if (r.method == "playerpos") {
                ++probes_;
                return FakeAgent::lines({r.id + " OK " + pos_});
            }
            return FakeAgent::lines({r.id + " OK"});
        });
        ASSERT_TRUE(corvel::testing::start_link_fresh());
    }
    void TearDown() override {
        corvel::agentlink::stop();
        Ladder::TearDown();
    }
    FakeAgent agent_;
    std::string pos_;
    std::atomic<int> probes_{0};
};

TEST_F(LadderWithAgent, PositionOffTheOriginEndsTheOutageAndNamesIt) {
    pos_ = "0\x02" "57";
    run_outage(60.0, 1);
    EXPECT_TRUE(console_has("the character is in the world again (position 0,57 read from the game) \u2014 resuming "
                            "without waiting for a position announcement"));
    EXPECT_EQ(said("Back in the world. Resuming."), 1);
    EXPECT_EQ(probes_.load(), 1);
    EXPECT_LT(age(), 1.0) << "the first probe ends it";
}

TEST_F(LadderWithAgent, PositionAtTheOriginIsNotInTheWorld) {
    pos_ = "0\x02" "0";
    run_outage(3.0, 1);
    EXPECT_FALSE(console_has("the character is in the world again"));
    EXPECT_GE(probes_.load(), 20);
}

}  // namespace
