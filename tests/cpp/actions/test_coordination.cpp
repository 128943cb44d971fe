// The coordination flags: the walk-pause claim and its generation, the reaper that clears a pause
// only for the claim it was started for, and the movement stop with its key-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "walkers_view.h"
#include "actions/coordination.h"
#include "navigation/hooks.h"
#include "shared_state/errands.h"
#include "base/sync.h"
#include "base/threads.h"
#include "keyboard/keyboard.h"
#include "shared_state/game_recovery.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

namespace ac = corvel::actions;

class CoordinationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ac::set_nav_paused(false);
        ac::start_go();
        seams_.install(keyboard::keyup_hook(), [this](const std::string& k) { ups_.push_back(k); });
    }
    void TearDown() override {
        ac::set_nav_paused(false);
        ac::start_go();
        seams_.restore_all();
    }

    // Waits for the reapers started so far (each ends after its one test).
    static void wait_for_reapers() {
        for (int i = 0; i < 500; ++i) {
            const auto names = threads::live_names();
            if (std::find(names.begin(), names.end(), "corvel-navpause-reaper") == names.end()) return;
            Event().wait(0.01);
        }
        FAIL() << "a reaper is still running";
    }

    Seams seams_;
    std::vector<std::string> ups_;
};

TEST_F(CoordinationTest, EveryClaimRaisesTheGenerationAndHoldsThePause) {
    const long long gen = ac::nav_pause_gen();
    for (int i = 0; i < 3; ++i) ac::claim_nav_pause();
    EXPECT_EQ(ac::nav_pause_gen(), gen + 3);
    EXPECT_TRUE(ac::nav_paused());
}

TEST_F(CoordinationTest, TheReaperClearsOnlyThePauseOfItsOwnClaim) {
    struct Case {
        bool newer_claim;
        bool paused_after;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        ac::claim_nav_pause();
        {
            shared_state::BackgroundPause menu;  // the fight ended inside a menu flow
            ac::defer_nav_pause_clear(30.0);
            if (c.newer_claim) ac::claim_nav_pause();
        }
        wait_for_reapers();
        EXPECT_EQ(ac::nav_paused(), c.paused_after) << c.newer_claim;
        ac::set_nav_paused(false);
    }
}

TEST_F(CoordinationTest, AReaperThatRunsOutOfTimeLeavesThePauseSet) {
    ac::claim_nav_pause();
    shared_state::BackgroundPause menu;
    ac::defer_nav_pause_clear(0.3);
    wait_for_reapers();
    EXPECT_TRUE(ac::nav_paused());
}

TEST_F(CoordinationTest, StopGoSendsTheFourKeyUpsAndStartGoPressesNothing) {
    ac::claim_nav_pause();
    ac::stop_go();
    EXPECT_TRUE(ac::movement_stopped());
    EXPECT_EQ(ups_, (std::vector<std::string>{"w", "a", "s", "d"}));
    ac::start_go();
    EXPECT_FALSE(ac::movement_stopped());
    EXPECT_EQ(ups_.size(), 4u);
    EXPECT_TRUE(ac::nav_paused()) << "neither touches the walk pause";
}

TEST_F(CoordinationTest, ADeathRoundRaisesTheGenerationThenTheFlag) {
    const long long gen = shared_state::death_generation();
    EXPECT_FALSE(shared_state::is_death_recovering());
    shared_state::begin_death_round();
    EXPECT_EQ(shared_state::death_generation(), gen + 1);
    EXPECT_TRUE(shared_state::is_death_recovering());
    shared_state::death_recovering().clear();
}

TEST_F(CoordinationTest, AnErrandEndsAtADeathSinceItsTokenEvenOnceTheRecoveryIsOver) {
    EXPECT_FALSE(shared_state::errand_ends());
    {
        const shared_state::ErrandToken trip;
        {
            const shared_state::ErrandToken nested;  // a nested trip belongs to the outer one's journey
            shared_state::begin_death_round();
            shared_state::death_recovering().clear();  // the respawn is done and the resume runs
        }
        EXPECT_TRUE(shared_state::errand_ends()) << "the outer token stands after the nested one ends";
        EXPECT_STREQ(shared_state::errand_end_cause(), "death");
    }
    EXPECT_FALSE(shared_state::errand_ends()) << "a trip begun after the death is not ended by it";
    const shared_state::ErrandToken later;
    EXPECT_FALSE(shared_state::errand_ends());
    shared_state::begin_death_round();
    EXPECT_TRUE(shared_state::errand_ends());
    shared_state::death_recovering().clear();
}

TEST_F(CoordinationTest, AnErrandEndsWhileTheGameIsRelaunchedOrAnotherThreadLogsIn) {
    const shared_state::ErrandToken trip;
    {
        auto relaunch = shared_state::game_recovering_hook().install([] { return true; });
        EXPECT_STREQ(shared_state::errand_end_cause(), "recovery");
    }
    EXPECT_FALSE(shared_state::errand_ends());
    shared_state::login_in_progress.set();
    EXPECT_TRUE(shared_state::errand_ends()) << "a login walk of another thread owns the keys";
    shared_state::login_in_progress.clear();
    EXPECT_FALSE(shared_state::errand_ends());
}

TEST_F(CoordinationTest, AWalkParkedThroughADeathOrARelaunchStopsAtItsNextPollAsTheKeyboardDropsItsKeys) {
    const WalkersViewForTest walkers;  // the walkers' view that install_hooks sets, for this test only
    struct Overtaking {
        const char* name;
        std::function<void()> comes_and_goes;  // begins and ends while the walk is held in the abort pump
    };
    const std::vector<Overtaking> events = {
        {"a death and its respawn", [] {
             shared_state::begin_death_round();
             shared_state::death_recovering().clear();
         }},
        {"a relaunch", [] { const shared_state::RelaunchMark relaunch; }},
        {"an agent outage", [] {
             shared_state::set_agent_out(true);
             shared_state::set_agent_out(false);
         }},
        {"a closed client", [] {
             shared_state::set_game_closed(true);
             shared_state::set_game_closed(false);
         }},
    };
    for (const Overtaking& e : events) {
        {
            const shared_state::WalkToken walk;
            EXPECT_FALSE(navigation::movement_stopped_hook()()) << e.name;
            e.comes_and_goes();
            EXPECT_TRUE(shared_state::key_down_refusal(shared_state::key_source_here()).has_value()) << e.name;
            EXPECT_TRUE(navigation::movement_stopped_hook()()) << e.name << ": none of the walk's keys would reach the game";
        }
        const shared_state::WalkToken later;
        EXPECT_FALSE(navigation::movement_stopped_hook()()) << e.name << ": a walk begun after it walks";
    }
    shared_state::begin_death_round();
    shared_state::death_recovering().clear();
    EXPECT_FALSE(navigation::movement_stopped_hook()()) << "a thread without a token (the respawn script) walks on";
    const shared_state::WalkToken recovery_walk;
    const shared_state::RelaunchMark relaunch;
    EXPECT_FALSE(navigation::movement_stopped_hook()()) << "the relaunch's own thread presses the recovery's keys";
}

}  // namespace corvel::testing
