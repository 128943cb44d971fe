// Long waits on the watched thread end with the host's interrupt; waits elsewhere never see the check.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <vector>
#include <functional>
#include <thread>

#include "base/errors.h"
#include "base/interrupt.h"
#include "base/sync.h"

namespace corvel {
namespace {

// The host's check as a test stands it in: the interrupt is pending from the `pending_at`-th check on.
class InterruptTest : public ::testing::Test {
protected:
    void SetUp() override { interrupt::watch_thread(std::this_thread::get_id()); }
    void TearDown() override { interrupt::watch_thread({}); }

    Hook<void()>::Installation host(int pending_at) {
        return interrupt::check_hook().install([this, pending_at] {
            if (++checks >= pending_at) throw HostInterrupt(ForeignError("KeyboardInterrupt", "", "", nullptr, "KeyboardInterrupt()"));
        });
    }

    std::atomic<int> checks{0};
};

struct Held {
    Lock lock;
    RLock rlock;
    Event never;
    Held() {
        std::thread([this] {
            lock.acquire();
            rlock.acquire();
        }).join();
    }
};

TEST_F(InterruptTest, EveryLongWaitEndsWithTheInterrupt) {
    Held held;
    const std::pair<const char*, std::function<void()>> waits[] = {
        {"event without limit", [&] { held.never.wait(); }},
        {"event for 60 s", [&] { held.never.wait(60.0); }},
        {"lock held elsewhere", [&] { held.lock.acquire(true, 60.0); }},
        {"lock taken by lock()", [&] { held.lock.lock(); }},
        {"rlock held elsewhere", [&] { held.rlock.acquire(); }},
        {"sleep of 60 s", [] { interrupt::sleep(60.0); }},
        {"sliced wait without limit", [] { interrupt::wait_in_slices(-1, [](double s) {
             std::this_thread::sleep_for(std::chrono::duration<double>(s));
             return false;
         }); }},
    };
    for (const auto& [what, wait] : waits) {
        SCOPED_TRACE(what);
        checks = 0;
        auto g = host(3);
        try {
            wait();
            ADD_FAILURE() << "the wait returned";
        } catch (const HostInterrupt& e) {
            EXPECT_EQ(e.error.kind(), "KeyboardInterrupt");
        }
        EXPECT_EQ(checks.load(), 3);  // it kept waiting through the checks that found nothing
    }
}

TEST_F(InterruptTest, AWaitThatEndsOnItsOwnKeepsItsAnswer) {
    auto g = host(1'000'000);
    Event e;
    std::thread setter([&] {
        while (checks.load() < 2) std::this_thread::yield();
        e.set();
    });
    EXPECT_TRUE(e.wait(60.0));
    setter.join();
    EXPECT_FALSE(Event().wait(0.15));  // a time-out that runs out still answers false
}

TEST_F(InterruptTest, OtherThreadsNeverRunTheCheck) {
    auto g = host(1);
    bool waited_to_the_end = false;
    std::thread other([&] {
        EXPECT_FALSE(interrupt::watched());
        waited_to_the_end = !Event().wait(0.3);
        interrupt::sleep(0.2);
        interrupt::check();
    });
    other.join();
    EXPECT_TRUE(waited_to_the_end);
    EXPECT_EQ(checks.load(), 0);
}

TEST_F(InterruptTest, WithoutAHostWaitsBlockInOnePiece) {
    EXPECT_FALSE(interrupt::watched());  // nothing installed
    EXPECT_FALSE(Event().wait(0.25));
    interrupt::check();
    EXPECT_EQ(checks.load(), 0);
}

TEST_F(InterruptTest, TheInterruptPassesEveryOrdinaryErrorCatch) {
    auto g = host(1);
    bool swallowed = false;
    try {
        guarded([] { Event().wait(); });
        try {
            interrupt::sleep(1.0);
        } catch (const std::exception&) {
            swallowed = true;
        }
    } catch (const ScriptExit&) {
        const ErrorDescription d = describe_current();
        EXPECT_EQ(d.kind, "KeyboardInterrupt");
        EXPECT_EQ(d.printable, "KeyboardInterrupt()");
    }
    EXPECT_FALSE(swallowed);
    EXPECT_EQ(checks.load(), 1);
}

}  // namespace
}  // namespace corvel

#ifndef _WIN32
namespace corvel {
namespace {

std::atomic<int> g_forwarded{0};
void record_forward(int sig) { g_forwarded.store(sig); }

// Each case runs in a child process (a death test): the handler is process-wide.
class ExitSignals : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ExitSignals, FirstIsHandedToTheHostSecondEndsAtOnce) {
    for (int first : {SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                // The case needs both signals caught; a parent that ignores one (nohup ignores SIGHUP)
                // would hand that disposition down and the handler would rightly leave it alone.
                std::signal(SIGTERM, SIG_DFL);
                std::signal(SIGHUP, SIG_DFL);
                interrupt::catch_exit_signals(record_forward);
                std::raise(first);
                if (g_forwarded.load() != first || interrupt::exit_signal() != first) std::_Exit(3);
                std::raise(SIGTERM);  // the second: the default action, not the host
                std::_Exit(4);
            },
            ::testing::KilledBySignal(SIGTERM), "")
            << "first " << first;
    }
}

TEST_F(ExitSignals, AnIgnoredSignalStaysIgnored) {
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);  // whatever the parent handed down
            std::signal(SIGHUP, SIG_IGN);
            if (interrupt::exit_signals() != std::vector<int>{SIGTERM}) std::_Exit(3);
            interrupt::catch_exit_signals(record_forward);
            std::raise(SIGHUP);
            std::_Exit(g_forwarded.load() == 0 && interrupt::exit_signal() == 0 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvel
#endif
