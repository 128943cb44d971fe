// The restock checkpoint, the return after a death and the auto-quit; and the ping-pong circuit.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/errors.h"
#include "chain_fixture.h"
#include "items/bag_load.h"
#include "items/items.h"
#include "shared_state/errands.h"

namespace corvel::testing {
namespace {

using chain::ChainFarmer;

class ChainCheckpoint : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        edges_cross_the_line();
        seams_.install(items::quit_game_hook(), [this](double t) {
            note("quit " + std::to_string(static_cast<int>(t)));
            if (quit_throws) throw RuntimeError("no window");
            return true;
        });
        items::set_deposit_needed(false);
        stand_on(3, "Farm");
    }
    void TearDown() override {
        items::set_deposit_needed(false);
        ChainTest::TearDown();
    }
    std::vector<std::string> spoken() const { return speech_->spoken(); }
    bool quit_throws = false;
    ChainFarmer f{"Farm", line_chain()};
};

TEST_F(ChainCheckpoint, OnlyTheExactTextTrueAsksForTheAutoQuit) {
    for (const char* v : {"true", "1", "yes", "TRUE", " True"}) {
        config::set("auto_quit_requested", v);
        EXPECT_TRUE(f.checkpoint()) << v;
    }
    EXPECT_TRUE(calls.empty());
    config::set("auto_quit_requested", "True");
    try {
        f.checkpoint();
        ADD_FAILURE() << "the auto-quit returned";
    } catch (const ScriptExit& e) {
        EXPECT_EQ(e.message, "auto-quit");
    }
    EXPECT_EQ(calls_of("edge").size(), 2u);  // walked down to the hub first
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "quit 60");
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Auto quit requested. Leaving the farm chain before closing."}));
}

TEST_F(ChainCheckpoint, TheAutoQuitEndsTheScriptWhenTheWayDownAndTheQuitFail) {
    on_edge = [](const std::string&) {};
    quit_throws = true;
    EXPECT_THROW(f.leave_and_quit(), ScriptExit);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "quit 60");
}

TEST_F(ChainCheckpoint, DuringARecoveryNothingIsTestedAndWithNothingDueNothingHappens) {
    items::set_deposit_needed(true);
    shared_state::death_recovering().set();
    EXPECT_TRUE(f.checkpoint());
    shared_state::death_recovering().clear();
    items::set_deposit_needed(false);
    EXPECT_FALSE(f.needs_restock());  // counts never read (-1) start nothing
    EXPECT_TRUE(f.checkpoint());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(spoken().empty());
}

TEST_F(ChainCheckpoint, ABookedBagErrandWalksDownRestocksWithoutAScanAndWalksBackUp) {
    items::set_deposit_needed(true);
    EXPECT_TRUE(f.checkpoint());
    const auto edges = calls_of("edge");
    EXPECT_EQ(edges, (std::vector<std::string>{"edge south 15", "edge west 15", "edge east 15", "edge north 15"}));
    ASSERT_EQ(restocks.size(), 1u);
    EXPECT_FALSE(restocks[0].scan_first);
    EXPECT_EQ(restocks[0].npc_map, "Town");
    EXPECT_EQ(restocks[0].storage_x, 10);
    EXPECT_EQ(restocks[0].storage_npc, "Keeper");
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Restock needed. Walking the chain to the city."}));
    EXPECT_EQ(*game_id, 3);
    EXPECT_FALSE(f.journey_lock().locked());
}

TEST_F(ChainCheckpoint, AHeldJourneyMakesTheCheckpointDoNothingNotEvenSpeak) {
    items::set_deposit_needed(true);
    ASSERT_TRUE(f.journey_lock().acquire(false));
    EXPECT_TRUE(f.checkpoint());
    f.journey_lock().release();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(spoken().empty());
}

TEST_F(ChainCheckpoint, AFailedWayDownIsLoggedAndNoRestockIsTried) {
    items::set_deposit_needed(true);
    on_edge = [](const std::string&) {};
    EXPECT_FALSE(f.checkpoint());
    EXPECT_TRUE(restocks.empty());
    ASSERT_FALSE(chain_lines().empty());
    EXPECT_EQ(chain_lines().back(), "could not reach the hub \u2014 retrying at the next checkpoint");
    EXPECT_FALSE(f.journey_lock().locked());
}

TEST_F(ChainCheckpoint, TheHubIsChosenOnTheFarmBeforeTheWayDown) {
    auto sk = std::make_shared<chain::ChainTable>(*chain::skeleton_chain());
    ChainFarmer two(chain::SKELETON, sk);
    stand_on(5321, "Skeleton Basin");
    place(20, 10);  // next to the exit toward Black Wasteland
    items::set_deposit_needed(true);
    on_edge = [this](const std::string& dir) {
        if (dir == "north" && game_id == 5321) stand_on(1181, "Black Wasteland");
        else if (dir == "south" && game_id == 1181) stand_on(5321, "Skeleton Basin");
    };
    EXPECT_TRUE(two.checkpoint());
    EXPECT_EQ(two.hub(), chain::BLACK);
    ASSERT_EQ(restocks.size(), 1u);
    EXPECT_EQ(restocks[0].npc_map, chain::BLACK);
    EXPECT_EQ(restocks[0].pharmacy_npc, "Potion Merchant Leisa");
}

TEST_F(ChainCheckpoint, AfterADeathTheReturnGoesThroughThePrimaryHubWithAScan) {
    auto sk = std::make_shared<chain::ChainTable>(*chain::skeleton_chain());
    ChainFarmer two(chain::SKELETON, sk);
    two.set_hub(chain::BLACK);
    stand_on(77, "Respawn City");  // off the chain
    on_travel = [this](const travel::MapRef& dest) {
        stand_on(*dest.id(), chain::HIGH);
        return true;
    };
    on_edge = [this](const std::string& dir) {
        if (dir == "north" && game_id == 1121) stand_on(5321, "Skeleton Basin");
    };
    two.on_resurrect();
    EXPECT_EQ(two.hub(), chain::HIGH);
    EXPECT_EQ(calls_of("travel"), (std::vector<std::string>{"travel 1121"}));
    ASSERT_EQ(restocks.size(), 1u);
    EXPECT_TRUE(restocks[0].scan_first);
    EXPECT_EQ(restocks[0].npc_map, chain::HIGH);
    EXPECT_EQ(*game_id, 5321);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Back from death. Returning to the farm chain."}));
}

TEST_F(ChainCheckpoint, AFailedWayDownAfterADeathSkipsTheRestockButStillWalksUp) {
    stand_on(9, "Elsewhere");
    f.on_resurrect();  // travel fails: no restock; the walk up tries the graph again
    EXPECT_TRUE(restocks.empty());
    EXPECT_EQ(calls_of("travel").size(), 2u);
}

TEST_F(ChainCheckpoint, TheReturnAfterADeathWaitsForTheJourneyUnderWay) {
    stand_on(1, "Town");
    ASSERT_TRUE(f.journey_lock().acquire(false));
    auto done = std::async(std::launch::async, [&] { f.on_resurrect(); });
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    f.journey_lock().release();
    done.get();
    EXPECT_EQ(restocks.size(), 1u);
}

TEST(ChainPingPong, OutAndBackWithoutRepeatingTheEnds) {
    std::vector<TilePos> pts;
    for (int i = 1; i <= 17; ++i) pts.push_back({i, 0});
    const auto out = chain::ping_pong(pts);
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[16], (TilePos{17, 0}));
    EXPECT_EQ(out[17], (TilePos{16, 0}));
    EXPECT_EQ(out.back(), (TilePos{2, 0}));
    EXPECT_EQ(chain::ping_pong({{1, 1}, {2, 2}}).size(), 2u);
    EXPECT_EQ(chain::ping_pong({{1, 1}}).size(), 1u);
    EXPECT_EQ(chain::ping_pong({{1, 1}, {2, 2}, {3, 3}}), (std::vector<TilePos>{{1, 1}, {2, 2}, {3, 3}, {2, 2}}));
}

}  // namespace
}  // namespace corvel::testing
