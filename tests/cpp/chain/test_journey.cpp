// Journeys along the chain: the leg policy, the arrival policy, the walk over the portal graph from off
// the chain, the two death tests at every leg and the single-flight entry to the farm.
#include <gtest/gtest.h>

#include <algorithm>

#include "chain_fixture.h"
#include "shared_state/errands.h"

namespace corvel::testing {
namespace {

using chain::ChainFarmer;
using chain::LegPolicy;

class ChainJourney : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        config::set("fusion_beast_name", "Bluish White Horse");
        edges_cross_the_line();
    }
    // Index of the first call equal to `what` at or after `from`; calls.size() when none.
    size_t at(const std::string& what, size_t from = 0) const {
        auto it = std::find(calls.begin() + static_cast<long>(from), calls.end(), what);
        return static_cast<size_t>(it - calls.begin());
    }
    std::vector<std::string> policy_calls() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c == "mount" || c == "dismount" || c == "worker on" || c.rfind("edge", 0) == 0) out.push_back(c);
        return out;
    }
    ChainFarmer f{"Farm", line_chain(), {"Farm"}};
};

TEST(ChainLegPolicy, ByDirectionTargetAndReturnCombat) {
    struct Case {
        bool upward, arrives, armed_back;
        LegPolicy want;
    };
    for (const Case& k : {Case{true, false, false, LegPolicy::disarm_and_mount},
                          Case{true, false, true, LegPolicy::disarm_and_mount},
                          Case{true, true, false, LegPolicy::disarm_only}, Case{true, true, true, LegPolicy::disarm_only},
                          Case{false, false, false, LegPolicy::disarm_and_mount},
                          Case{false, false, true, LegPolicy::dismount_and_arm}})
        EXPECT_EQ(chain::leg_policy(k.upward, k.arrives, k.armed_back), k.want)
            << k.upward << k.arrives << k.armed_back;
}

TEST_F(ChainJourney, UpwardMountsForTheWayButNotTheLastLegAndArmsBeforeDismounting) {
    stand_on(1, "Town");
    EXPECT_TRUE(f.walk_route(true));
    EXPECT_EQ(policy_calls(), (std::vector<std::string>{"mount", "edge east 15", "edge north 15", "worker on",
                                                        "dismount"}));
    EXPECT_TRUE(combat::attack_enabled());
    EXPECT_EQ(calls_of("walls"), (std::vector<std::string>{"walls 2", "walls 3"}));
}

TEST_F(ChainJourney, DownwardFromAReturnCombatMapWalksArmedThenRidesAndEndsDisarmed) {
    stand_on(3, "Farm");
    EXPECT_TRUE(f.walk_route(false));
    EXPECT_EQ(policy_calls(), (std::vector<std::string>{"dismount", "worker on", "edge south 15", "mount",
                                                        "edge west 15", "dismount"}));
    EXPECT_FALSE(combat::attack_enabled());
    EXPECT_FALSE(combat::single_target_running());
}

TEST_F(ChainJourney, AlreadyAtTheEndNothingIsCrossed) {
    stand_on(3, "Farm");
    EXPECT_TRUE(f.walk_route(true));
    EXPECT_EQ(policy_calls(), (std::vector<std::string>{"worker on", "dismount"}));
    calls.clear();
    stand_on(1, "Town");
    EXPECT_TRUE(f.walk_route(false));
    EXPECT_EQ(policy_calls(), (std::vector<std::string>{"dismount"}));
    EXPECT_FALSE(combat::attack_enabled());
}

TEST_F(ChainJourney, OffTheChainTheWayDownIsThePortalGraphWalkAlone) {
    stand_on(9, "Elsewhere");
    on_travel = [this](const travel::MapRef& dest) {
        stand_on(*dest.id(), "Town");
        return true;
    };
    EXPECT_TRUE(f.walk_route(false));
    EXPECT_EQ(calls_of("travel"), (std::vector<std::string>{"travel 1"}));
    EXPECT_EQ(calls_of("walls"), (std::vector<std::string>{"walls 1"}));
    EXPECT_TRUE(calls_of("edge").empty());
    EXPECT_EQ(chain_lines(), (std::vector<std::string>{"off the chain \u2014 portal-graph walk to 'Town'"}));
}

TEST_F(ChainJourney, OffTheChainTheWayUpGoesOnFromTheHub) {
    stand_on(9, "Elsewhere");
    on_travel = [this](const travel::MapRef&) {
        stand_on(1, "Town");
        return true;
    };
    EXPECT_TRUE(f.walk_route(true));
    EXPECT_EQ(calls_of("edge").size(), 2u);
    EXPECT_EQ(*game_id, 3);
}

TEST_F(ChainJourney, AFailedOrRaisingPortalWalkEndsTheJourney) {
    stand_on(9, "Elsewhere");
    EXPECT_FALSE(f.walk_route(true));
    on_travel = [](const travel::MapRef&) -> bool { throw RuntimeError("no graph"); };
    EXPECT_FALSE(f.walk_route(false));
    EXPECT_TRUE(calls_of("walls").empty());
}

TEST_F(ChainJourney, ADeathBetweenLegsAbandonsTheStalePlanEvenAfterTheRecoveryEnded) {
    stand_on(1, "Town");
    on_edge = [this](const std::string&) {
        stand_on(2, "Field");
        shared_state::begin_death_round();       // a death: the counter grows ...
        shared_state::death_recovering().clear();  // ... and its recovery is already over
    };
    EXPECT_FALSE(f.walk_route(true));
    EXPECT_EQ(calls_of("edge").size(), 1u);
    ASSERT_FALSE(chain_lines().empty());
    EXPECT_EQ(chain_lines().back(),
              "a death interrupted this journey \u2014 abandoning the stale plan (recovery re-plans from the respawn point)");
}

TEST_F(ChainJourney, ARunningRecoveryAbandonsTheJourneyAtTheNextLeg) {
    stand_on(1, "Town");
    on_edge = [this](const std::string&) {
        stand_on(2, "Field");
        shared_state::death_recovering().set();
    };
    EXPECT_FALSE(f.walk_route(true));
    ASSERT_FALSE(chain_lines().empty());
    EXPECT_EQ(chain_lines().back(), "death recovery owns the character \u2014 abandoning this journey (it will re-plan)");
}

TEST_F(ChainJourney, AFailedCrossingEndsTheJourneyBeforeTheNextLeg) {
    stand_on(1, "Town");
    on_edge = [](const std::string&) {};
    EXPECT_FALSE(f.walk_route(true));
    EXPECT_EQ(calls_of("edge").size(), 4u);
    EXPECT_EQ(calls_of("walk 80,2 160").size(), 0u);
    ASSERT_FALSE(chain_lines().empty());
    EXPECT_EQ(chain_lines().back(), "crossing 'Town' -> 'Field' FAILED after retries");
}

TEST_F(ChainJourney, EnterTargetOnTheFarmTakesNoLockAndNeverWalksDuringARecoveryOrAnotherJourney) {
    stand_on(3, "Farm");
    ASSERT_TRUE(f.journey_lock().acquire(false));
    EXPECT_TRUE(f.enter_target());  // on the target: true though another journey holds the lock
    stand_on(1, "Town");
    EXPECT_FALSE(f.enter_target());  // the lock is held: no waiting, no walk
    f.journey_lock().release();
    shared_state::death_recovering().set();
    EXPECT_FALSE(f.enter_target());
    EXPECT_TRUE(calls_of("edge").empty());
    shared_state::death_recovering().clear();
    EXPECT_TRUE(f.enter_target());
    EXPECT_FALSE(f.journey_lock().locked());
}

TEST_F(ChainJourney, EnterTargetReleasesTheLockWhenTheJourneyRaises) {
    stand_on(1, "Town");
    on_walk = [](int, int) -> bool { throw RuntimeError("walker gone"); };
    EXPECT_THROW(f.enter_target(), RuntimeError);
    EXPECT_FALSE(f.journey_lock().locked());
}

}  // namespace
}  // namespace corvel::testing
