#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/sync.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// --- Event ---------------------------------------------------------------------------------------

TEST(SyncEvent, WaitReturnsTheFlag) {
    Event e;
    EXPECT_FALSE(e.is_set());
    EXPECT_FALSE(e.wait(0));
    auto t0 = Clock::now();
    EXPECT_FALSE(e.wait(0.05));
    EXPECT_GE(seconds_since(t0), 0.045);
    e.set();
    EXPECT_TRUE(e.is_set());
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait());  // set: no wait at all
    e.clear();
    EXPECT_FALSE(e.wait(0.01));
}

TEST(SyncEvent, SetWakesEveryWaiter) {
    Event e;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { woken += e.wait(10.0) ? 1 : 0; });
    std::this_thread::sleep_for(10ms);
    auto t0 = Clock::now();
    e.set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_LT(seconds_since(t0), 5.0);
}

// --- Lock ----------------------------------------------------------------------------------------

TEST(SyncLock, IsNotReentrantButNeverUndefined) {
    Lock l;
    EXPECT_TRUE(l.acquire());
    EXPECT_TRUE(l.locked());
    EXPECT_TRUE(l.held_by_current_thread());
    // The holder trying again: a clean "no", not a deadlock or undefined behaviour.
    EXPECT_FALSE(l.acquire(false));
    auto t0 = Clock::now();
    EXPECT_FALSE(l.acquire(true, 0.05));
    EXPECT_GE(seconds_since(t0), 0.045);
    EXPECT_FALSE(l.try_lock());
    l.release();
    EXPECT_FALSE(l.locked());
    EXPECT_FALSE(l.held_by_current_thread());
}

TEST(SyncLock, ReleasingAnUnlockedLockIsPythonsRuntimeError) {
    Lock l;
    try {
        l.release();
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "release unlocked lock");
    }
}

TEST(SyncLock, ArgumentRulesFollowPython) {
    Lock l;
    EXPECT_THROW(l.acquire(false, 1.0), ValueError);
    EXPECT_THROW(l.acquire(true, -2.0), ValueError);
    EXPECT_FALSE(l.locked());
}

TEST(SyncLock, HolderIsKnownPerThreadAndAnyThreadMayRelease) {
    Lock l;
    ASSERT_TRUE(l.acquire());
    bool other_sees_held = true, other_got_it = true;
    std::thread([&] {
        other_sees_held = l.held_by_current_thread();
        other_got_it = l.acquire(true, 0.02);
    }).join();
    EXPECT_FALSE(other_sees_held);
    EXPECT_FALSE(other_got_it);
    std::thread([&] { l.release(); }).join();  // threading.Lock allows this
    EXPECT_FALSE(l.locked());
}

TEST(SyncLock, TimedAcquireSucceedsWhenReleasedInTime) {
    Lock l;
    ASSERT_TRUE(l.acquire());
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        l.release();
    });
    bool got = false;
    std::thread waiter([&] { got = l.acquire(true, 10.0); });
    waiter.join();
    releaser.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(l.locked());
}

TEST(SyncLock, GuardsACounterAsAStandardLockable) {
    Lock l;
    long counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) {
        ts.emplace_back([&] {
            for (int k = 0; k < 2000; ++k) {
                std::lock_guard g(l);
                ++counter;
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_FALSE(l.locked());
}

// --- RLock ---------------------------------------------------------------------------------------

TEST(SyncRLock, CountsDepthAndFreesAfterAsManyReleases) {
    RLock r;
    EXPECT_TRUE(r.acquire());
    EXPECT_TRUE(r.acquire(false));
    EXPECT_TRUE(r.acquire(true, 0.01));
    EXPECT_EQ(r.depth(), 3);
    bool other_got_it = true;
    r.release();
    r.release();
    EXPECT_TRUE(r.locked());
    std::thread([&] { other_got_it = r.acquire(true, 0.02); }).join();
    EXPECT_FALSE(other_got_it);
    r.release();
    EXPECT_FALSE(r.locked());
    EXPECT_EQ(r.depth(), 0);
    std::thread([&] {
        other_got_it = r.acquire(false);
        r.release();
    }).join();
    EXPECT_TRUE(other_got_it);
}

TEST(SyncRLock, OnlyTheHolderMayRelease) {
    RLock r;
    EXPECT_THROW(r.release(), RuntimeError);
    ASSERT_TRUE(r.acquire());
    std::string message;
    std::thread([&] {
        try {
            r.release();
        } catch (const RuntimeError& e) {
            message = e.what();
        }
        EXPECT_FALSE(r.held_by_current_thread());
    }).join();
    EXPECT_EQ(message, "cannot release un-acquired lock");
    EXPECT_TRUE(r.held_by_current_thread());
    r.release();
}

// --- SingleFlight --------------------------------------------------------------------------------

TEST(SyncSingleFlight, SecondEntrantSkipsEvenOnTheSameThread) {
    SingleFlight f;
    {
        SingleFlight::Guard outer{f};
        ASSERT_TRUE(outer);
        EXPECT_TRUE(f.busy());
        SingleFlight::Guard inner{f};
        EXPECT_FALSE(inner);
    }
    EXPECT_FALSE(f.busy());
    EXPECT_TRUE(f.try_enter());
    EXPECT_FALSE(f.try_enter());
    f.leave();
    EXPECT_TRUE(SingleFlight::Guard{f});
}

TEST(SyncSingleFlight, NeverTwoInsideAtOnce) {
    SingleFlight f;
    std::atomic<int> inside{0}, most{0}, entered{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) {
        ts.emplace_back([&] {
            for (int k = 0; k < 5000; ++k) {
                if (SingleFlight::Guard g{f}) {
                    int now = ++inside;
                    int prev = most.load();
                    while (now > prev && !most.compare_exchange_weak(prev, now)) {
                    }
                    ++entered;
                    --inside;
                }
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(entered.load(), 0);
}

}  // namespace
}  // namespace corvel
