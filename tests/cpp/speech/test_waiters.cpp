// wait_for and query: look-back, time-outs (0, negative), which of several matches wins, the handler
// armed before the key press, and clean-up on abort and on a failing press.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/errors.h"
#include "../base/seams.h"
#include "shared_state/abort_pump.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"

namespace corvel::speech {
namespace {

using namespace std::chrono_literals;

class Waiters : public ::testing::Test {
public:
    void SetUp() override {
        clear_handlers();
        detail::forget_history();  // the look-back tests read the history: start every round empty
        seams_.install(shared_state::abort_pump_hook(), [this] {
            aborts.fetch_add(1);
            if (on_abort_check) on_abort_check();
        });
        seams_.install(press_key_hook(), [this](std::string_view key) {
            if (on_press) on_press(key);
        });
    }
    void TearDown() override {
        seams_.restore_all();
        if (speaker.joinable()) speaker.join();
        clear_handlers();
    }
    // Says the line on another thread after a pause.
    void say_later(std::string line, std::chrono::milliseconds after) {
        speaker = std::thread([line, after] {
            std::this_thread::sleep_for(after);
            dispatch(line);
        });
    }

    corvel::testing::Seams seams_;
    std::atomic<int> aborts{0};
    std::function<void()> on_abort_check;
    // What query's key press does (nothing unless a test says).
    std::function<void(std::string_view)> on_press;
    std::thread speaker;
};

TEST_F(Waiters, WaitForWakesOnTheMatchingLineAndLeavesNoHandler) {
    add_handler("other", [](const RegexMatch&) {});
    say_later("You have entered Brightwater.", 50ms);
    const auto t0 = std::chrono::steady_clock::now();
    auto m = wait_for("entered (\\w+)", 5.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "Brightwater");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(handler_count(), 1u);
    EXPECT_GT(aborts.load(), 0);
}

TEST_F(Waiters, WaitForTimesOutWithNothing) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_for("never said", 0.15));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, 140ms);
    EXPECT_LT(took, 600ms);
    EXPECT_FALSE(wait_for("never said", -1.0));  // a negative time-out does not wait
    EXPECT_EQ(handler_count(), 0u);
}

TEST_F(Waiters, LookBackFindsTheOldestMatchWithinTheWindow) {
    clock::ScopedManualClock manual;
    dispatch("Please select your respawn method (old)");
    manual->advance(2.0);
    dispatch("Please select your respawn method (new)");
    manual->advance(3.0);  // the first line is 5.0 s old, the second 3.0 s
    auto m = wait_for("respawn method \\((\\w+)\\)", 30.0, Regex::IGNORECASE, 5.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "old");
    EXPECT_EQ(aborts.load(), 0);  // answered from the history: no wait, no abort check
    m = wait_for("respawn method \\((\\w+)\\)", 30.0, Regex::IGNORECASE, 4.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "new");
}

TEST_F(Waiters, ALineOlderThanTheLookBackIsNotEnough) {
    clock::ScopedManualClock manual;
    dispatch("Welcome to Shard Market");
    manual->advance(6.0);
    say_later("Welcome to Shard Market again", 30ms);
    auto m = wait_for("Welcome to Shard Market(.*)", 30.0, Regex::IGNORECASE, 5.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), " again");
}

TEST_F(Waiters, AReplyDispatchedWhileTheLookBackReadsTheHistoryIsHeard) {
    double window = 0.0;
    seams_.install(recent_speech_hook(), [&window](double within) {
        window = within;
        dispatch("Action menu");  // the reply lands just after the history was read
        return std::vector<std::string>{};
    });
    EXPECT_TRUE(wait_for("Action menu", 0.5, Regex::IGNORECASE, 1.0));
    EXPECT_GE(window, 1.0);
    EXPECT_EQ(handler_count(), 0u);
}

TEST_F(Waiters, ATimeOutOfZeroWaitsWithoutBoundCheckingForAbortEverySlice) {
    std::atomic<bool> done{false};
    std::optional<RegexMatch> got;
    std::thread waiter([&] {
        got = wait_for("finally", 0);
        done = true;
    });
    std::this_thread::sleep_for(450ms);
    EXPECT_FALSE(done);
    EXPECT_GE(aborts.load(), 4);
    dispatch("finally");
    waiter.join();
    EXPECT_TRUE(got);
}

TEST_F(Waiters, WaitForTakesTheLatestMatchBeforeItsHandlerIsRemoved) {
    on_abort_check = [this] {
        if (aborts.load() == 2) {  // both lines land while the waiter is armed
            dispatch("hp 1");
            dispatch("hp 2");
        }
    };
    auto m = wait_for("hp (\\d)", 5.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "2");
}

TEST_F(Waiters, AnAbortRemovesTheHandlerAndPassesOn) {
    add_handler("kept", [](const RegexMatch&) {});
    on_abort_check = [] { throw ScriptExit{"Script aborted by user."}; };
    EXPECT_THROW(wait_for("anything", 5.0), ScriptExit);
    EXPECT_EQ(handler_count(), 1u);
    on_press = [](std::string_view) {};
    EXPECT_THROW(query("r", "\\d+", 1.0), ScriptExit);
    EXPECT_EQ(handler_count(), 1u);
}

TEST_F(Waiters, QueryArmsBeforeThePressAndTheFirstReplyWins) {
    size_t armed_at_press = 0;
    on_press = [&](std::string_view key) {
        EXPECT_EQ(key, "r");
        armed_at_press = handler_count();
        dispatch("71818; 64000");  // the game answers while the key is still down
        dispatch("52000; 31000");
    };
    auto m = query("r", "^(\\d+)\\s*;\\s*(\\d+)$", 1.0);
    EXPECT_EQ(armed_at_press, 1u);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "71818");
    EXPECT_EQ(m->group(2), "64000");
    EXPECT_EQ(handler_count(), 0u);
}

TEST_F(Waiters, QueryWithTimeOutZeroOnlyCatchesAReplyDuringThePress) {
    on_press = [](std::string_view) { dispatch("4100; 3120"); };
    EXPECT_TRUE(query("r", "(\\d+); (\\d+)", 0.0));
    on_press = [](std::string_view) {};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(query("r", "(\\d+); (\\d+)", 0.0));
    EXPECT_FALSE(query("r", "(\\d+); (\\d+)", -1.0));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
    EXPECT_EQ(aborts.load(), 0);
}

TEST_F(Waiters, QueryWaitsForALateReplyAndGivesUpAtItsTimeOut) {
    on_press = [this](std::string_view) { say_later("Market;Brightwater;152;98;Brightwater", 60ms); };
    auto m = query("e", "(\\d+);(\\d+);([^;]+)$", 1.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(3), "Brightwater");
    speaker.join();
    on_press = [](std::string_view) {};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(query("e", "(\\d+);(\\d+);([^;]+)$", 0.3));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms);
}

TEST_F(Waiters, AFailingPressRemovesTheHandlerAndPassesOn) {
    on_press = [](std::string_view) { throw ValueError("Unknown key name: 'rr'."); };
    EXPECT_THROW(query("rr", "x"), ValueError);
    EXPECT_EQ(handler_count(), 0u);
}

TEST_F(Waiters, AnInvalidPatternFailsBeforeAnythingIsPressed) {
    bool pressed = false;
    on_press = [&](std::string_view) { pressed = true; };
    EXPECT_THROW(query("r", "(bad"), ValueError);
    EXPECT_THROW(wait_for("(bad", 1.0), ValueError);
    EXPECT_FALSE(pressed);
    EXPECT_EQ(handler_count(), 0u);
}

}  // namespace
}  // namespace corvel::speech
