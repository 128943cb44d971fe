// The game's signs of life, the connectivity probe, and the network hold that the three read-silence
// detectors share.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "combat/state.h"
#include "health/state_internal.h"
#include "navigation/liveness.h"
#include "process_fixture.h"
#include "shared_state/position.h"

namespace corvel::testing {
namespace {

// A loopback port that accepts connections, and one that refuses them.
class LoopbackPorts {
public:
    LoopbackPorts() {
        open_fd_ = bind_any(true);
        const int closed = bind_any(false);
        closed_port_ = port_of(closed);
        ::close(closed);  // nothing listens there any more
    }
    ~LoopbackPorts() { ::close(open_fd_); }
    int open_port() const { return port_of(open_fd_); }
    int closed_port() const { return closed_port_; }

private:
    static int bind_any(bool listen) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (listen) ::listen(fd, 8);
        return fd;
    }
    static int port_of(int fd) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    int open_fd_ = -1;
    int closed_port_ = 0;
};

class NetHold : public ProcessTest {
protected:
    void SetUp() override {
        ProcessTest::SetUp();
        saved_probes_ = process::net_probes();
        process::reset_net_cache();
        internet(true);
        game_ = os->add("Vellmark", "SunAwtFrame", 5120);  // a responsive game window
    }
    void TearDown() override {
        process::set_net_probes(saved_probes_);
        process::reset_net_cache();
        ProcessTest::TearDown();
    }
    void internet(bool up) {
        process::set_net_probes({{"127.0.0.1", up ? ports_.open_port() : ports_.closed_port()}});
        process::reset_net_cache();
    }
    // One detector's ask after `held` seconds of hold (the hold starts at the first ask).
    bool ask_at(double held, long long tag_age = 0) {
        clock_->set(start_ + held);
        return process::read_silence_is_network(record_, tag_age);
    }
    LoopbackPorts ports_;
    std::vector<std::pair<std::string, int>> saved_probes_;
    Hwnd game_ = 0;
    process::SilenceWatchState record_;
    double start_ = 2'000'000.0;
};

TEST(NetProbesFromText, NamesTargetsOrNothing) {
    using Targets = std::vector<std::pair<std::string, int>>;
    const struct {
        const char* text;
        std::optional<Targets> targets;
    } cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"127.0.0.1:5300", Targets{{"127.0.0.1", 5300}}},
        {"127.0.0.1:1,localhost:65535", Targets{{"127.0.0.1", 1}, {"localhost", 65535}}},
        {"127.0.0.1", std::nullopt},
        {":53", std::nullopt},
        {"127.0.0.1:0", std::nullopt},
        {"127.0.0.1:65536", std::nullopt},
        {"127.0.0.1:53x", std::nullopt},
        {"127.0.0.1:53,", Targets{{"127.0.0.1", 53}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(process::net_probes_from_text(c.text), c.targets) << (c.text ? c.text : "(null)");
    }
}

// Every C++ test runs with the probe on this computer's own listener (the test binary's environment).
TEST(NetProbes, PointAtThisComputerInTests) {
    const auto probes = process::net_probes();
    ASSERT_FALSE(probes.empty());
    for (const auto& [host, port] : probes) EXPECT_EQ(host, "127.0.0.1");
}

TEST_F(NetHold, NetDueClaimsOneSlotPerStrictlyLongerInterval) {
    const std::pair<double, bool> asks[] = {{100.0, true}, {110.0, false}, {130.0, false}, {130.5, true}, {130.5, false}};
    for (const auto& [now, due] : asks) EXPECT_EQ(process::net_due("net_log_t", now, 30.0), due) << now;
    EXPECT_TRUE(process::net_due("net_alarm_t", 110.0, 30.0)) << "each key is its own slot";
}

TEST_F(NetHold, TheHoldLastsToItsLimitThenIsExhaustedUntilCleared) {
    EXPECT_TRUE(ask_at(0.0));
    EXPECT_TRUE(ask_at(240.0)) << "exactly the limit still holds";
    EXPECT_FALSE(ask_at(240.5));
    EXPECT_TRUE(logged("reads silent 240s with a responsive window \u2014 past the 240s hold limit, so restarting anyway"));
    EXPECT_FALSE(ask_at(10'000.0)) << "exhausted: every later ask is refused";
    record_.login_tries = 2;
    process::clear_network_hold(record_, false);
    EXPECT_EQ(record_.login_tries, 2) << "kept while a recovery runs";
    EXPECT_TRUE(process::net_state().empty());
    start_ = clock_->now();
    EXPECT_TRUE(ask_at(0.0)) << "a new hold after the clear";
    process::clear_network_hold(record_);
    EXPECT_FALSE(record_.login_tries.has_value());
}

TEST_F(NetHold, PastTheLimitWithoutInternetTheHoldGoesOnWithOneSpokenLinePerFiveMinutes) {
    internet(false);
    EXPECT_TRUE(ask_at(0.0));
    const int waits_before = count_logged("waiting for reconnect");
    EXPECT_TRUE(ask_at(241.0));
    EXPECT_TRUE(logged("reads silent 4 min and THIS COMPUTER has no internet"));
    process::reset_net_cache();
    EXPECT_TRUE(ask_at(400.0));
    process::reset_net_cache();
    EXPECT_TRUE(ask_at(542.0));
    EXPECT_EQ(count_logged("THIS COMPUTER has no internet"), 2) << "at 241 s and at 542 s";
    EXPECT_EQ(count_logged("waiting for reconnect"), waits_before) << "none of the 30 s lines";
    EXPECT_EQ(count_logged("network outage"), 0) << "nor the 120 s alarms";
    EXPECT_EQ(heard(), (std::vector<std::string>(2, "The computer has lost its internet connection. The bot is waiting "
                                                    "for it to come back.")));
}

TEST_F(NetHold, AHungOrUnknownWindowGetsNoHoldAndLeavesARunningOneInPlace) {
    EXPECT_TRUE(ask_at(0.0));
    os->find(game_)->hung = true;
    EXPECT_FALSE(ask_at(50.0));
    os->windows.clear();  // no window: cannot tell
    EXPECT_FALSE(ask_at(60.0));
    os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_FALSE(ask_at(250.0)) << "the hold that was running kept its start";
}

TEST_F(NetHold, TheWaitingLineNamesTheCallersSilenceOnlyWhenGiven) {
    EXPECT_TRUE(ask_at(0.0));
    EXPECT_TRUE(logged("reads silent but the game window is RESPONSIVE (not hung) \u2014 network/server outage, NOT a "
                       "freeze; waiting for reconnect (0s so far) instead of restarting"));
    EXPECT_TRUE(ask_at(10.0, 95));
    EXPECT_EQ(count_logged("waiting for reconnect"), 1) << "30 s between waiting lines, whoever asks";
    EXPECT_TRUE(ask_at(31.0, 95));
    EXPECT_TRUE(logged("reads silent 95s but the game window is RESPONSIVE (not hung)"));
}

TEST_F(NetHold, AlarmsComeEveryTwoMinutesOfHoldWithALongerLimit) {
    config::set("network_hold_max_sec", std::string("600"));
    EXPECT_TRUE(ask_at(0.0));
    EXPECT_TRUE(ask_at(120.0));
    EXPECT_EQ(beeps_, 0) << "strictly more than two minutes";
    EXPECT_TRUE(ask_at(121.0));
    EXPECT_TRUE(ask_at(200.0));
    EXPECT_TRUE(ask_at(242.0));
    EXPECT_EQ(beeps_, 2);
    EXPECT_EQ(heard(), (std::vector<std::string>{
                           "Warning. The game has been disconnected for 2 minutes. Farming is paused.",
                           "Warning. The game has been disconnected for 4 minutes. Farming is paused."}));
}

TEST_F(NetHold, WithNoLimitTheHoldNeverEndsAndTheInternetIsNeverProbed) {
    config::set("network_hold_max_sec", std::string("0"));
    internet(false);
    EXPECT_TRUE(ask_at(0.0));
    EXPECT_TRUE(ask_at(5000.0));
    EXPECT_FALSE(logged("no internet"));
}

TEST_F(NetHold, TheConnectivityProbeIsCachedAndFailsOnlyWhenEveryTargetRefuses) {
    process::set_net_probes({{"127.0.0.1", ports_.closed_port()}, {"127.0.0.1", ports_.open_port()}});
    process::reset_net_cache();
    EXPECT_TRUE(process::host_internet_up()) << "the second target answered";
    process::set_net_probes({{"127.0.0.1", ports_.closed_port()}});
    clock_->advance(5.0);
    EXPECT_TRUE(process::host_internet_up()) << "5 s later: the cached verdict";
    clock_->advance(15.0);
    EXPECT_FALSE(process::host_internet_up()) << "20 s after the claim: probed again";
}

TEST_F(NetHold, GameSignalsAgeIsTheNewestOfItsSources) {
    // Every source back at "never": no kill, no server strike and no reading left by an earlier test.
    combat::combat_state().last_kill_time.store(0.0);
    navigation::detail::reset_liveness();
    shared_state::position().pos_live_time = 0.0;
    health::detail::state().hp_live_time = 0.0;
    EXPECT_EQ(process::game_signals_age(), std::nullopt);
    health::detail::state().hp_live_time = clock_->now() - 30.0;
    EXPECT_DOUBLE_EQ(*process::game_signals_age(), 30.0);
    shared_state::position().pos_live_time = clock_->now() - 4.0;
    EXPECT_DOUBLE_EQ(*process::game_signals_age(), 4.0);
    shared_state::position().pos_live_time = 0.0;
    health::detail::state().hp_live_time = 0.0;
    navigation::detail::reset_liveness();
}

}  // namespace
}  // namespace corvel::testing
