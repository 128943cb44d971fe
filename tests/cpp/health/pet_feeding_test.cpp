// Pet feeding by the amiability the T reply gives, its confirmation, the three-failure verdict, and
// the running skill and buff turns at the end of a cycle.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "health/hooks.h"
#include "combat/hooks.h"
#include "health/later_steps.h"
#include "health/pets.h"
#include "health_fixture.h"
#include "speech/waiters.h"

namespace corvel::testing {
namespace {

class CycleEnd : public HealthTest {
protected:
    void SetUp() override {
        HealthTest::SetUp();
        seams_.install(clock::sleep_hook(), [this](double s) { clock_->advance(s); });
        // Each T query takes the next reply in line ("" = no reply).
        seams_.install(speech::query_hook(), [this](std::string_view key, const std::shared_ptr<const Regex>& re, double) {
            if (key != "t" || t_replies_.empty()) return std::optional<RegexMatch>();
            const std::string line = t_replies_.front();
            t_replies_.pop_front();
            return re->search(line);
        });
    }
    // Each row of a table begins with the pet's food as a fresh process has it (every test begins so by
    // itself: tests/cpp/pristine_state_listener.cpp).
    static void fresh() {
        auto& s = health::detail::state();
        s.pet_food_ready = true;
        s.pet_feed_failures = 0;
        s.next_pet_activate_at = 0.0;
        std::lock_guard g(shared_state::info_lock);
        s.pet_food_current = 100;
        s.rice_roll_available = -1;
    }
    static long long food() { return health::get_pet_food(); }
    std::deque<std::string> t_replies_;
    health::LoopContext ctx_;
};

TEST_F(CycleEnd, TheFoodKeyIsPressedOnlyBelowTheMinimumAndConfirmedByARise) {
    struct Case {
        std::vector<std::string> replies;
        bool pressed;
        long long food_after;
        int failures_after;
    };
    const Case cases[] = {
        {{"0;87.0;97.4"}, false, 97, 0},
        {{"0;87.0"}, false, 100, 0},                 // no amiability field: nothing read
        {{""}, false, 100, 0},
        {{"0;87.0;70.4"}, false, 70, 0},             // 70 is not below 70
        {{"0;87.0;69.9", "0;87.0;80.2"}, true, 80, 0},
        {{"0;87.0;65.2", "0;87.0;65.9"}, true, 65, 1},  // a rise inside one integer is no confirmation
        {{"0;87.0;65.0", ""}, true, 65, 1},
        {{"s12 e3;87.0;50.0"}, false, 100, 0},       // a healer's shape, for a class that is no healer
    };
    for (const Case& c : cases) {
        fresh();
        forget_presses();
        t_replies_.assign(c.replies.begin(), c.replies.end());
        health::pet_feeding(ctx_, clock::monotonic());
        ASSERT_FALSE(c.replies.empty());
        EXPECT_EQ(!pressed().empty(), c.pressed) << c.replies.front();
        if (c.pressed) {
            EXPECT_EQ(pressed(), std::vector<std::string>{"5"});
        }
        EXPECT_EQ(food(), c.food_after) << c.replies.front();
        EXPECT_EQ(health::detail::state().pet_feed_failures.load(), c.failures_after) << c.replies.front();
    }
}

TEST_F(CycleEnd, AnUnconfirmedFeedingIsRetriedTenSecondsLaterUnlessThePetIsAway) {
    const double now = clock::monotonic();
    t_replies_ = {"0;87.0;60.0", "0;87.0;60.0"};
    health::pet_feeding(ctx_, now);
    EXPECT_DOUBLE_EQ(ctx_.last_food_check, now - 300.0 + 10.0);
    EXPECT_FALSE(health::detail::state().pet_food_ready.load());  // the gate holds a second press off
    EXPECT_EQ(lines_starting("[health]  pet feeding NOT confirmed (1/3) \u2014 retrying soon"), 1);
    // On its respawn cooldown the pet was not there to eat: nothing is counted.
    fresh();
    health::detail::state().next_pet_activate_at = clock::monotonic() + 100.0;
    t_replies_ = {"0;87.0;60.0", "0;87.0;60.0"};
    health::pet_feeding(ctx_, now);
    EXPECT_EQ(health::detail::state().pet_feed_failures.load(), 0);
    EXPECT_DOUBLE_EQ(ctx_.last_food_check, now);
}

TEST_F(CycleEnd, TheThirdFailureBooksRiceRollsOnlyWhenTheBagLacksThem) {
    struct Case {
        long long rolls;
        const char* line;
    };
    const Case cases[] = {
        {38, "[health]  three unconfirmed feedings, but the bag holds 38 rice rolls (minimum 10)"},
        {10, "[health]  three unconfirmed feedings and only 10 rice rolls"},
        {-1, "[health]  three unconfirmed feedings and only an unknown number of rice rolls"},
    };
    for (const Case& c : cases) {
        fresh();
        {
            std::lock_guard g(shared_state::info_lock);
            health::detail::state().rice_roll_available = c.rolls;
        }
        health::detail::state().pet_feed_failures = 2;  // left by an earlier run of the process
        t_replies_ = {"0;87.0;60.0", "0;87.0;60.0"};
        health::pet_feeding(ctx_, clock::monotonic());
        EXPECT_EQ(lines_starting(c.line), 1) << c.rolls;
        EXPECT_EQ(health::detail::state().pet_feed_failures.load(), 0) << c.rolls;
    }
    EXPECT_EQ(spoken().size(), 2u);  // "Pet feeding keeps failing. Booking a rice roll restock." twice
}

TEST_F(CycleEnd, TheRunningSkillFollowsItsIntervalAndStaysOffWithoutAKey) {
    config::set("running_skill_key", std::string("  "));
    health::running_skill_turn(ctx_, clock::monotonic());
    EXPECT_TRUE(pressed().empty());
    config::set("running_skill_key", std::string(" f6 "));
    std::vector<int> presses;
    for (double step : {0.0, 5.0, 25.0, 1.0}) {
        clock_->advance(step);
        health::running_skill_turn(ctx_, clock::monotonic());
        presses.push_back(static_cast<int>(pressed().size()));
    }
    EXPECT_EQ(presses, (std::vector<int>{1, 1, 2, 2}));  // the first cycle, then 30 s after that press
    ASSERT_FALSE(pressed().empty());
    EXPECT_EQ(pressed().back(), "f6");
    config::set("running_skill_interval", std::string("0"));
    health::running_skill_turn(ctx_, clock::monotonic());
    health::running_skill_turn(ctx_, clock::monotonic());
    EXPECT_EQ(pressed().size(), 4u);
    shared_state::pause_background.set();
    health::running_skill_turn(ctx_, clock::monotonic());
    shared_state::pause_background.clear();
    EXPECT_EQ(pressed().size(), 4u);
}

TEST_F(CycleEnd, TheBuffTurnAsksTheEngineAndSwallowsItsErrors) {
    std::vector<std::string> calls;
    seams_.install(combat::buffs_maybe_use_hook(), [&](bool in_combat) {
        calls.push_back(in_combat ? "use in combat" : "use");
        return false;
    });
    seams_.install(combat::buffs_maybe_continuous_heal_hook(), [&](bool in_combat) -> bool {
        calls.push_back(in_combat ? "heal in combat" : "heal");
        throw RuntimeError("heal key unknown");
    });
    health::buff_turn(ctx_);  // no buff configured: only the continuous heal is asked
    EXPECT_EQ(calls, std::vector<std::string>{"heal"});
    seams_.install(combat::buffs_enabled_hook(), [] { return true; });
    health::buff_turn(ctx_);
    EXPECT_EQ(calls, (std::vector<std::string>{"heal", "use", "heal"}));
}

}  // namespace
}  // namespace corvel::testing
