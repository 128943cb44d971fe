#include "shared_state/shared_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/clock.h"

namespace ss = corvel::shared_state;

namespace {

// A thread that runs one step at a time on request, so a test can interleave the pause operations of
// two threads in an exact order.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        run([this] { quit_ = true; });
        thread_.join();
    }

    // Runs fn on the worker thread and waits for it.
    void run(std::function<void()> fn) {
        std::unique_lock lk(m_);
        job_ = std::move(fn);
        cv_.notify_all();
        cv_.wait(lk, [this] { return !job_; });
    }
    template <class R>
    R get(std::function<R()> fn) {
        R out{};
        run([&] { out = fn(); });
        return out;
    }
    ss::ThreadIdent ident() { return get<ss::ThreadIdent>(ss::current_thread_ident); }

private:
    void loop() {
        while (!quit_) {
            std::unique_lock lk(m_);
            cv_.wait(lk, [this] { return static_cast<bool>(job_); });
            job_();
            job_ = nullptr;
            cv_.notify_all();
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> job_;
    bool quit_ = false;
    std::thread thread_;
};

int entry_of(ss::ThreadIdent t) {
    const auto m = ss::detail::pause_threads();
    auto it = m.find(t);
    return it == m.end() ? 0 : it->second;
}

class MenuPause : public ::testing::Test {
protected:
    void SetUp() override { ss::reset_run_state(); }
    void TearDown() override { ss::reset_run_state(); }

    void expect_state(int depth, bool set) {
        EXPECT_EQ(ss::detail::pause_depth(), depth);
        EXPECT_EQ(ss::pause_background.is_set(), set);
    }

    corvel::clock::ScopedManualClock clock_{2'000'000.0};
};

TEST_F(MenuPause, NestedGuardsCountAndOnlyTheLastEndFreesAndRecordsTheTime) {
    const auto me = ss::current_thread_ident();
    {
        auto a = ss::background_paused();
        {
            auto b = ss::background_paused();
            {
                auto c = ss::background_paused();
                expect_state(3, true);
                EXPECT_EQ(entry_of(me), 3);
                clock_->set(2'000'100.0);
            }
            expect_state(2, true);
            EXPECT_EQ(entry_of(me), 2);
            EXPECT_NE(ss::detail::menu_flow_ended_time(), 2'000'100.0);
        }
        expect_state(1, true);
    }
    expect_state(0, false);
    EXPECT_TRUE(ss::detail::pause_threads().empty());
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), 2'000'100.0);
    clock_->advance(2.5);
    EXPECT_DOUBLE_EQ(ss::seconds_since_menu_flow().value(), 2.5);
}

TEST_F(MenuPause, SecondsSinceMenuFlowNeverNegative) {
    { auto g = ss::background_paused(); }
    clock_->advance(-5.0);  // a reading before the recorded end
    EXPECT_EQ(ss::seconds_since_menu_flow(), 0.0);
}

TEST_F(MenuPause, TwoThreadsEachHoldOneShare) {
    Worker a, b;
    a.run(ss::BackgroundPause::begin);
    b.run(ss::BackgroundPause::begin);
    expect_state(2, true);
    a.run(ss::BackgroundPause::end);
    expect_state(1, true);
    EXPECT_EQ(entry_of(b.ident()), 1);
    b.run(ss::BackgroundPause::end);
    expect_state(0, false);
}

TEST_F(MenuPause, ReleaseHandsBackOnlyTheCallersSharesAndRestoreTakesThemBack) {
    Worker a, b;
    a.run([] { ss::BackgroundPause::begin(); ss::BackgroundPause::begin(); });
    b.run(ss::BackgroundPause::begin);
    const double ended = ss::detail::menu_flow_ended_time();

    EXPECT_EQ(a.get<int>(ss::release_my_background_pause), 2);
    expect_state(1, true);
    EXPECT_EQ(entry_of(a.ident()), 0);
    EXPECT_EQ(entry_of(b.ident()), 1);

    a.run([] { ss::restore_background_pause(2); });
    expect_state(3, true);
    EXPECT_EQ(entry_of(a.ident()), 2);
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), ended);
}

TEST_F(MenuPause, ReleaseByTheOnlyHolderFreesWithoutRecordingAnEnd) {
    clock_->set(2'000'042.0);
    { auto g = ss::background_paused(); }
    const double first_end = ss::detail::menu_flow_ended_time();
    EXPECT_EQ(first_end, 2'000'042.0);

    ss::BackgroundPause::begin();
    clock_->advance(10.0);
    const int mine = ss::release_my_background_pause();
    EXPECT_EQ(mine, 1);
    expect_state(0, false);
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), first_end);  // a parked flow has not ended
    ss::restore_background_pause(mine);
    expect_state(1, true);
    ss::BackgroundPause::end();
    expect_state(0, false);
}

TEST_F(MenuPause, FlowEndingWhileAnotherThreadIsParkedFreesAndRestoreSetsAgain) {
    Worker a, b;
    a.run(ss::BackgroundPause::begin);
    b.run(ss::BackgroundPause::begin);
    EXPECT_EQ(a.get<int>(ss::release_my_background_pause), 1);
    clock_->set(2'000'500.0);
    b.run(ss::BackgroundPause::end);
    expect_state(0, false);
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), 2'000'500.0);
    a.run([] { ss::restore_background_pause(1); });
    expect_state(1, true);
    EXPECT_EQ(entry_of(a.ident()), 1);
    a.run(ss::BackgroundPause::end);
    expect_state(0, false);
}

TEST_F(MenuPause, UnbalancedEndDropsEveryShareAndRecordsTheEnd) {
    Worker holder;
    holder.run(ss::BackgroundPause::begin);
    clock_->set(2'000'700.0);
    ss::BackgroundPause::end();  // this thread holds nothing
    expect_state(0, false);
    EXPECT_TRUE(ss::detail::pause_threads().empty());
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), 2'000'700.0);

    // The holder's own end later finds the pause free: it stays at zero and records the end again.
    clock_->set(2'000'800.0);
    holder.run(ss::BackgroundPause::end);
    expect_state(0, false);
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), 2'000'800.0);
}

TEST_F(MenuPause, ResetWhileAGuardIsActiveClearsAtOnceAndTheLaterEndStaysAtZero) {
    {
        auto g = ss::background_paused();
        ss::reset_run_state();
        expect_state(0, false);
        EXPECT_TRUE(ss::detail::pause_threads().empty());
        clock_->set(2'000'900.0);
    }
    expect_state(0, false);
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), 2'000'900.0);
}

TEST_F(MenuPause, ReleaseAndRestoreWithoutSharesChangeNothing) {
    Worker other;
    other.run(ss::BackgroundPause::begin);
    const double ended = ss::detail::menu_flow_ended_time();
    EXPECT_EQ(ss::release_my_background_pause(), 0);
    ss::restore_background_pause(0);
    {
        auto released = ss::background_pause_released();
        EXPECT_EQ(released.mine(), 0);
        expect_state(1, true);
    }
    expect_state(1, true);
    EXPECT_EQ(entry_of(ss::current_thread_ident()), 0);
    EXPECT_EQ(ss::detail::menu_flow_ended_time(), ended);
    other.run(ss::BackgroundPause::end);
}

TEST_F(MenuPause, ReleasedGuardHandsSharesBackForItsScope) {
    auto outer = ss::background_paused();
    auto inner = ss::background_paused();
    {
        auto released = ss::background_pause_released();
        EXPECT_EQ(released.mine(), 2);
        expect_state(0, false);
    }
    expect_state(2, true);
    EXPECT_EQ(entry_of(ss::current_thread_ident()), 2);
}

TEST_F(MenuPause, WrapperPassesResultAndErrorAndGivesTheShareBack) {
    bool paused_inside = false;
    auto add = ss::paused_background([&](int a, int b) {
        paused_inside = ss::pause_background.is_set();
        return a + b;
    });
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_TRUE(paused_inside);
    expect_state(0, false);

    auto boom = ss::paused_background([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(boom(), std::runtime_error);
    expect_state(0, false);

    // With another holder the event stays set after the wrapped call.
    auto hold = ss::background_paused();
    EXPECT_THROW(boom(), std::runtime_error);
    expect_state(1, true);
}

TEST_F(MenuPause, ConcurrentFlowsLeaveNothingBehind) {
    std::vector<std::thread> threads;
    std::atomic<bool> saw_clear_inside{false};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto g = ss::background_paused();
                auto h = ss::background_paused();
                if (!ss::pause_background.is_set()) saw_clear_inside = true;
                if (i % 7 == 0) {
                    auto r = ss::background_pause_released();
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(saw_clear_inside.load());
    expect_state(0, false);
    EXPECT_TRUE(ss::detail::pause_threads().empty());
}

TEST(SharedState, ResetRunStateRestoresTheStartOfRunEvents) {
    ss::game_disconnected.set();
    ss::login_in_progress.set();
    ss::suppress_focus_pause.clear();
    ss::set_login_thread_ident(ss::current_thread_ident());
    ss::reset_run_state();
    EXPECT_FALSE(ss::game_disconnected.is_set());
    EXPECT_FALSE(ss::login_in_progress.is_set());
    EXPECT_TRUE(ss::suppress_focus_pause.is_set());
    EXPECT_EQ(ss::login_thread_ident(), ss::current_thread_ident());  // left alone
    ss::set_login_thread_ident(std::nullopt);
}

TEST(SharedState, LoginWalkIsMineOnlyOnTheWalkingThreadWhileItRuns) {
    Worker other;
    ss::login_in_progress.clear();
    ss::set_login_thread_ident(ss::current_thread_ident());
    EXPECT_FALSE(ss::login_walk_is_mine());  // stale identity, no walk running

    ss::login_in_progress.set();
    EXPECT_TRUE(ss::login_walk_is_mine());
    EXPECT_FALSE(other.get<bool>(ss::login_walk_is_mine));

    ss::set_login_thread_ident(std::nullopt);
    EXPECT_FALSE(ss::login_walk_is_mine());
    ss::login_in_progress.clear();
}

TEST(SharedState, PlainLocksAreNotReentrantButQueryAndBagLocksAre) {
    for (corvel::Lock* plain : {&ss::info_lock, &ss::typing_exclusive}) {
        ASSERT_TRUE(plain->acquire());
        EXPECT_FALSE(plain->acquire(true, 0.02));  // the holder itself must wait
        EXPECT_FALSE(plain->acquire(false));
        plain->release();
        EXPECT_FALSE(plain->locked());
    }
    for (corvel::RLock* reentrant : {&ss::query_lock, &ss::bag_lock}) {
        ASSERT_TRUE(reentrant->acquire());
        ASSERT_TRUE(reentrant->acquire(true, 0.02));
        Worker other;
        EXPECT_FALSE(other.get<bool>([&] { return reentrant->acquire(true, 0.02); }));
        reentrant->release();
        EXPECT_TRUE(reentrant->locked());
        reentrant->release();
        EXPECT_FALSE(reentrant->locked());
        EXPECT_TRUE(other.get<bool>([&] {
            const bool got = reentrant->acquire(true, 1.0);
            if (got) reentrant->release();
            return got;
        }));
    }
}

TEST(SharedState, ThreadIdentsDifferBetweenLiveThreads) {
    Worker other;
    EXPECT_NE(other.ident(), ss::current_thread_ident());
    EXPECT_EQ(ss::current_thread_ident(), ss::current_thread_ident());
    EXPECT_NE(ss::current_thread_ident(), 0u);
}

}  // namespace
