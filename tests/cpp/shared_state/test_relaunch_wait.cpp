// The wait for the game another thread relaunches: who never waits for it, and how a wait ends
// besides the game coming back (that and its other ends are judged through the trip's and the
// journey's own tests).
#include "shared_state/relaunch_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "../base/seams.h"
#include "base/clock.h"
#include "base/errors.h"
#include "shared_state/abort_pump.h"
#include "shared_state/errands.h"
#include "shared_state/game_recovery.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

namespace ss = corvel::shared_state;

class RelaunchWait : public ::testing::Test {
protected:
    void SetUp() override {
        seams_.install(clock::sleep_hook(), [this](double s) { clock_->advance(s); });
        seams_.install(ss::game_recovering_hook(), [] { return true; });  // never back on its own
    }
    void TearDown() override {
        ss::login_in_progress.clear();
        ss::set_login_thread_ident(std::nullopt);
    }
    double now() { return clock_->now(); }

    clock::ScopedManualClock clock_;
    Seams seams_;
};

TEST_F(RelaunchWait, TheRecoverysOwnThreadsAndTheCallersStopEndItWithoutTheBound) {
    enum class Thread { other, relauncher, login_walker };
    struct Case {
        const char* what;
        Thread here;
        double stop_after;  // the caller's condition holds this long into the wait; < 0: none given
        ss::GameWaitEnd end;
        double waited;
    };
    const Case cases[] = {
        {"the relaunch's own thread", Thread::relauncher, -1.0, ss::GameWaitEnd::back, 0.0},
        {"the login walk's own thread", Thread::login_walker, -1.0, ss::GameWaitEnd::back, 0.0},
        {"the caller's stop condition", Thread::other, 30.0, ss::GameWaitEnd::stopped, 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ss::RelaunchMark> relaunch;
        if (c.here == Thread::relauncher) relaunch.emplace();
        if (c.here == Thread::login_walker) {
            ss::login_in_progress.set();
            ss::set_login_thread_ident(ss::current_thread_ident());
        }
        const double asked = now();
        std::function<bool()> stop;
        if (c.stop_after >= 0) stop = [&] { return now() - asked >= c.stop_after; };
        const ss::GameWait w = ss::wait_for_the_game(stop);
        EXPECT_EQ(w.end, c.end);
        EXPECT_NEAR(w.waited, c.waited, ss::RELAUNCH_POLL + 1e-6);
        EXPECT_NEAR(now() - asked, c.waited, ss::RELAUNCH_POLL + 1e-6);
        TearDown();
    }
}

TEST_F(RelaunchWait, TheRunsStopPassesThroughTheWait) {
    int pumps = 0;
    seams_.install(ss::abort_pump_hook(), [&] {
        if (++pumps > 5) throw ScriptExit{"Script aborted by user.", 1};
    });
    const double asked = now();
    EXPECT_THROW(ss::wait_for_the_game(), ScriptExit);
    EXPECT_NEAR(now() - asked, 5 * ss::RELAUNCH_POLL, 1e-6);
}

}  // namespace
}  // namespace corvel::testing
