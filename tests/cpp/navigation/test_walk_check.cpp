// The walk-abort hook: only walks on the thread that armed it ask it, a failing check is "walk on",
// and the last reason outlives the disarm until the run reset.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "base/errors.h"
#include "navigation/walk_check.h"

namespace corvel::testing {

namespace nav = corvel::navigation;

class WalkCheckTest : public ::testing::Test {
protected:
    void SetUp() override { nav::reset_walk_check(); }
    void TearDown() override { nav::reset_walk_check(); }

    // Arms a check that counts its calls and answers `answer`.
    void arm(std::optional<std::string> answer) {
        nav::arm_walk_check([this, answer] {
            ++calls_;
            return answer;
        });
    }

    static std::optional<std::string> run_on_other_thread() {
        std::optional<std::string> got = std::string("not run");
        std::thread t([&] { got = nav::run_walk_check(); });
        t.join();
        return got;
    }

    std::atomic<int> calls_{0};
};

TEST_F(WalkCheckTest, NothingArmedAnswersNoneAndRecordsNothing) {
    EXPECT_EQ(nav::run_walk_check(), std::nullopt);
    EXPECT_EQ(nav::walk_check_hit(), std::nullopt);
}

TEST_F(WalkCheckTest, AHookArmedOnOneThreadNeverCutsAnotherThreadsWalk) {
    arm("target gone");
    EXPECT_EQ(run_on_other_thread(), std::nullopt);
    EXPECT_EQ(calls_.load(), 0) << "the other thread's walk must not even call the check";
    EXPECT_EQ(nav::walk_check_hit(), std::nullopt);

    EXPECT_EQ(nav::run_walk_check(), "target gone");  // the owner's own walk is cut
    EXPECT_EQ(calls_.load(), 1);
}

TEST_F(WalkCheckTest, AHookArmedOnAnotherThreadIsNotMine) {
    std::thread t([this] { arm("hazard"); });
    t.join();
    EXPECT_FALSE(nav::walk_check_owned_here());
    EXPECT_EQ(nav::run_walk_check(), std::nullopt);
    EXPECT_EQ(calls_.load(), 0);
}

TEST_F(WalkCheckTest, ACheckWithoutAnOwnerIsNeverCalled) {
    arm("x");
    nav::set_walk_check_owner(std::nullopt);
    EXPECT_EQ(nav::run_walk_check(), std::nullopt);
    EXPECT_EQ(calls_.load(), 0);
}

TEST_F(WalkCheckTest, AnswersAreHandedBackAndOnlyReasonsRecorded) {
    struct Case {
        std::optional<std::string> answer;
        std::optional<std::string> recorded;
    } cases[] = {{std::nullopt, std::nullopt}, {std::string(""), std::nullopt}, {std::string("better target"), "better target"}};
    for (const auto& c : cases) {
        nav::reset_walk_check();
        arm(c.answer);
        EXPECT_EQ(nav::run_walk_check(), c.answer);
        EXPECT_EQ(nav::walk_check_hit(), c.recorded);
    }
}

TEST_F(WalkCheckTest, TheRecordOutlivesLaterNonesAndTheDisarmUntilTheRunReset) {
    std::atomic<int> n{0};
    nav::arm_walk_check([&]() -> std::optional<std::string> {
        if (n++ == 0) return std::string("stop condition");
        return std::nullopt;
    });
    EXPECT_EQ(nav::run_walk_check(), "stop condition");
    EXPECT_EQ(nav::run_walk_check(), std::nullopt);
    EXPECT_EQ(nav::walk_check_hit(), "stop condition");
    nav::disarm_walk_check();
    EXPECT_EQ(nav::walk_check(), nullptr);
    EXPECT_EQ(nav::walk_check_owner(), std::nullopt);
    EXPECT_EQ(nav::walk_check_hit(), "stop condition");
    nav::reset_walk_check();
    EXPECT_EQ(nav::walk_check_hit(), std::nullopt);
}

TEST_F(WalkCheckTest, AFailingCheckIsWalkOnButTheRunsAbortPasses) {
    nav::arm_walk_check([]() -> std::optional<std::string> { throw corvel::KeyError("target"); });
    EXPECT_EQ(nav::run_walk_check(), std::nullopt);
    EXPECT_EQ(nav::walk_check_hit(), std::nullopt);

    nav::arm_walk_check([]() -> std::optional<std::string> { throw corvel::ScriptExit{"Script aborted by user.", 1}; });
    EXPECT_THROW(nav::run_walk_check(), corvel::ScriptExit);
}

}  // namespace corvel::testing
