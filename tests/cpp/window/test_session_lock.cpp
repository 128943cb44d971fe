// The session-lock witnesses and the sticky smoothing, on a manual clock.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "speech/dispatch.h"
#include "window/window.h"
#include "../platform/fake_platform.h"

namespace win = corvel::window;
using corvel::testing::FakePlatform;
using corvel::testing::FakePlatformScope;

namespace {

class SessionLock : public ::testing::Test {
protected:
    void SetUp() override { win::detail::reset_lock_state(); }
    void TearDown() override { win::detail::reset_lock_state(); }

    // The witnesses as one sample: true locked, false unlocked, nullopt undecided.
    void sample(std::optional<bool> s) {
        if (!s) {
            os->session = FakePlatform::session_with(-1);
            os->desktop = {true, std::nullopt};
        } else {
            os->session = FakePlatform::session_with(*s ? 0 : 1);
        }
    }
    bool at(double t, std::optional<bool> s) {
        clock->set(t);
        sample(s);
        return win::session_locked();
    }

    corvel::clock::ScopedManualClock clock{2'000'000.0};
    FakePlatformScope os;
};

constexpr double T = 2'000'000.0;

}  // namespace

TEST_F(SessionLock, FirstAnswersWithoutALockedSampleAreUnlocked) {
    EXPECT_FALSE(at(T, false));
    EXPECT_FALSE(at(T + 1, std::nullopt));
}

TEST_F(SessionLock, OneLockedSampleSticksForAMinuteThenClearsAfterTenSeconds) {
    EXPECT_TRUE(at(T, true));
    for (double t = T + 5; t < T + 60; t += 5) EXPECT_TRUE(at(t, false)) << t - T;
    EXPECT_TRUE(at(T + 60, false));  // exactly 60 s: no longer sticky, starts the clearing interval
    EXPECT_EQ(win::lock_state().clear_since, T + 60);
    EXPECT_TRUE(at(T + 65, false));
    EXPECT_FALSE(at(T + 70, false));  // exactly 10 s after the clearing began
    EXPECT_FALSE(win::lock_state().last);
    EXPECT_EQ(win::lock_state().clear_since, 0.0);
}

TEST_F(SessionLock, ALockedSampleWhileClearingStartsOver) {
    at(T, true);
    at(T + 61, false);
    EXPECT_TRUE(at(T + 65, true));
    EXPECT_TRUE(at(T + 124, false));  // sticky again for 60 s from T + 65
    EXPECT_TRUE(at(T + 125, false));  // clearing begins
    EXPECT_TRUE(at(T + 134, false));
    EXPECT_FALSE(at(T + 135, false));
}

TEST_F(SessionLock, UndecidedSamplesChangeNothingAndTheClearingClockRunsOn) {
    at(T, true);
    EXPECT_TRUE(at(T + 200, std::nullopt));
    EXPECT_EQ(win::lock_state().since, T);
    at(T + 300, false);  // clearing begins
    EXPECT_TRUE(at(T + 305, std::nullopt));
    EXPECT_TRUE(at(T + 320, std::nullopt));
    EXPECT_FALSE(at(T + 321, false));  // the clearing interval passed during the undecided stretch
}

TEST_F(SessionLock, WitnessesInOrder) {
    struct Case {
        const char* what;
        corvel::platform::SessionInfo session;
        corvel::platform::InputDesktop desktop;
        std::optional<bool> raw;
    };
    corvel::platform::SessionInfo unbound;
    auto small = FakePlatform::session_with(0, 16);  // too short to read: released and ignored
    auto failed = FakePlatform::session_with(0);
    failed.ok = false;
    const Case cases[] = {
        {"documented locked", FakePlatform::session_with(0), {true, "Default"}, true},
        {"documented unlocked", FakePlatform::session_with(1), {false, std::nullopt}, false},
        {"cannot tell, log-on desktop", FakePlatform::session_with(-1), {true, "Winlogon"}, true},
        {"cannot tell, default desktop", FakePlatform::session_with(-1), {true, "  DeFault \t"}, false},
        {"no terminal services, no desktop", unbound, {false, std::nullopt}, true},
        {"short buffer, desktop name unreadable", small, {true, std::nullopt}, std::nullopt},
        {"failed query, screen saver desktop", failed, {true, "Screen-saver"}, true},
    };
    for (const Case& c : cases) {
        os->session = c.session;
        os->desktop = c.desktop;
        EXPECT_EQ(win::locked_raw(), c.raw) << c.what;
    }
}

TEST_F(SessionLock, RecentLockAnnouncementLocksUnlessTheDocumentedStateSaysLocked) {
    // The history outlives the test: stamp the line before every reading any clock gives (the real
    // clock and a default manual clock start at 1,000,000), so it is never recent for another test.
    const double t0 = 1'000'000.0 - 10'000;
    clock->set(t0);
    corvel::speech::dispatch("Now on the SECURE DESKTOP");
    EXPECT_TRUE(win::locked_by_speech());
    EXPECT_TRUE(at(t0 + 1, false));  // unlocked by the query, locked by what was said
    clock->set(t0 + 25);             // the line is older than the 20 s the witness looks back
    EXPECT_FALSE(win::locked_by_speech());
}
