// One walker at a time: a second walk waits for the first to end or to pause, gives up after its
// wait, and a paused walk takes its turn back only once the walk that used the pause is over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/sync.h"
#include "navigation/walker.h"

namespace corvel::testing {
namespace {

namespace nav = corvel::navigation;
using namespace std::chrono_literals;

TEST(WalkerTurn, ASecondWalkWaitsForTheFirstToEnd) {
    Event first_has_it, release_first;
    std::atomic<bool> second_got{false}, first_done{false};
    std::thread first([&] {
        const nav::WalkerTurn turn;
        ASSERT_TRUE(turn);
        {
            const nav::WalkerTurn again;  // a nested walk of the same thread
            EXPECT_TRUE(again);
        }
        first_has_it.set();
        release_first.wait(5.0);
        first_done = true;
    });
    ASSERT_TRUE(first_has_it.wait(5.0));
    std::thread second([&] {
        const nav::WalkerTurn turn(5.0);
        EXPECT_TRUE(turn);
        EXPECT_TRUE(first_done.load()) << "the second walk began while the first still walked";
        second_got = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second_got.load()) << "the inner turn's end did not free the first walk's turn";
    release_first.set();
    first.join();
    second.join();
    EXPECT_TRUE(second_got.load());
    EXPECT_FALSE(nav::walker_turn_taken());
}

TEST(WalkerTurn, AWalkThatKeepsTheTurnMakesTheOtherGiveUpAfterItsWait) {
    Event has_it, done;
    std::thread first([&] {
        const nav::WalkerTurn turn;
        has_it.set();
        done.wait(5.0);
    });
    ASSERT_TRUE(has_it.wait(5.0));
    {
        const nav::WalkerTurn turn(0.2);
        EXPECT_FALSE(turn);
    }
    EXPECT_TRUE(nav::walker_turn_taken()) << "a turn not had is not given back";
    done.set();
    first.join();
    EXPECT_FALSE(nav::walker_turn_taken());
}

TEST(WalkerTurn, APausedWalkHandsItsTurnOverAndTakesItBackAfterTheOtherWalk) {
    Event paused, other_walking, other_may_end;
    std::atomic<bool> other_ended{false}, back_after_other{false};
    std::thread patrol([&] {
        const nav::WalkerTurn outer;  // goposition
        const nav::WalkerTurn leg;    // walk_straight
        EXPECT_EQ(nav::hand_over_walker_turn(), 2);
        EXPECT_FALSE(nav::walker_turn_is_mine());
        paused.set();
        ASSERT_TRUE(other_walking.wait(5.0));
        nav::take_back_walker_turn(2);
        back_after_other = other_ended.load();
        EXPECT_TRUE(nav::walker_turn_is_mine());
    });
    ASSERT_TRUE(paused.wait(5.0));
    std::thread corpse([&] {
        const nav::WalkerTurn turn(1.0);
        EXPECT_TRUE(turn) << "the paused walk's turn is free to take";
        other_walking.set();
        other_may_end.wait(5.0);
        other_ended = true;
    });
    ASSERT_TRUE(other_walking.wait(5.0));
    std::this_thread::sleep_for(100ms);
    other_may_end.set();
    corpse.join();
    patrol.join();
    EXPECT_TRUE(back_after_other.load()) << "the paused walk walked on while the other still walked";
    EXPECT_FALSE(nav::walker_turn_taken()) << "both depths of the taken-back turn were given back";
}

}  // namespace
}  // namespace corvel::testing
