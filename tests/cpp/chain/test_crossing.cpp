// The checked crossing: no exit, the staging hops and corridor, the approach gate, the proof by map
// identity after the edge walk, and the walls of the new map.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "chain_fixture.h"

namespace corvel::testing {
namespace {

using chain::ChainFarmer;
using chain::ChainTable;

class ChainCrossing : public ChainTest {
protected:
    void SetUp() override {
        ChainTest::SetUp();
        stand_on(5261, "Marion Sea");  // Marion Sea; its exit to Reef Cave is (4, 397) west
    }
    std::shared_ptr<ChainTable> table = std::make_shared<ChainTable>(*chain::southern());
    ChainFarmer f{chain::UNDERWATER, table};
    // The edge walk takes the character into Reef Cave (announced as "Marion Sea").
    void edge_crosses(double after = 0.0) {
        on_edge = [this, after](const std::string&) {
            if (after <= 0) {
                stand_on(5264, "Marion Sea");
                return;
            }
            arrive_at = clock::monotonic() + after;
        };
        seams_.install(travel::current_map_id_hook(), [this]() -> std::optional<long long> {
            if (arrive_at && clock::monotonic() >= *arrive_at) stand_on(5264, "Marion Sea");
            return game_id;
        });
    }
    std::optional<double> arrive_at;
};

TEST_F(ChainCrossing, APairWithoutAnExitWalksNothing) {
    table->staging[{chain::MARION, chain::SKELETON}] = {{10, 10}};
    EXPECT_FALSE(f.cross(chain::MARION, chain::SKELETON));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(chain_lines(), (std::vector<std::string>{"no exit defined for 'Marion Sea' -> 'Skeleton Basin'"}));
}

TEST_F(ChainCrossing, StagingHopsThenTheCorridorThenTheExitWithItsOwnTimeOuts) {
    table->staging[{chain::MARION, chain::REEF}] = {{200, 300}, {100, 390}};
    table->passages[{chain::MARION, chain::REEF}] = {{50, 395}, {10, 396}};
    on_walk = [](int x, int y) {
        place(x, y);
        return !(x == 200 && y == 300) && !(x == 50 && y == 395);  // one hop and one corridor tile missed
    };
    edge_crosses();
    EXPECT_TRUE(f.cross(chain::MARION, chain::REEF));
    EXPECT_EQ(calls, (std::vector<std::string>{"walk 200,300 180", "walk 100,390 180", "walk 50,395 90",
                                               "walk 10,396 90", "walk 4,397 160", "edge west 15", "walls 5264"}));
    EXPECT_EQ(chain_lines(), (std::vector<std::string>{
                                 "passage leg (50,395) did not arrive in 'Marion Sea' \u2014 pressing on down the corridor"}));
}

TEST_F(ChainCrossing, AlreadyOnTheDestinationMakesNoApproachAndStillLoadsItsWalls) {
    stand_on(5264, "Marion Sea");
    EXPECT_TRUE(f.cross(chain::MARION, chain::REEF));
    EXPECT_EQ(calls, (std::vector<std::string>{"walls 5264"}));
}

TEST_F(ChainCrossing, TheGatePressesAtEightTilesAndUnknownTilesButNotAtNine) {
    struct Case {
        TilePos stop;
        bool pressed;
    };
    for (const Case& k : {Case{{12, 397}, true}, Case{{4, 389}, true}, Case{{13, 397}, false}, Case{{4, 388}, false},
                          Case{{0, 0}, true}}) {
        calls.clear();
        stand_on(5261, "Marion Sea");
        on_walk = [k](int, int) {
            place(k.stop.x, k.stop.y);
            return false;
        };
        edge_crosses();
        const bool crossed = f.cross(chain::MARION, chain::REEF);
        EXPECT_EQ(crossed, k.pressed) << k.stop.x << "," << k.stop.y;
        EXPECT_EQ(calls_of("edge").size(), k.pressed ? 1u : 0u) << k.stop.x << "," << k.stop.y;
        EXPECT_EQ(calls_of("walk").size(), k.pressed ? 1u : 4u) << k.stop.x << "," << k.stop.y;
    }
    const auto lines = chain_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "not crossing yet: at (13,397), 9 tiles from the 'Marion Sea' exit (4,397) \u2014 re-approaching"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "crossing 'Marion Sea' -> 'Reef Cave' FAILED after retries"),
              lines.end());
}

// A script's exit tile may lie anywhere an int reaches: a gap of 2^31 tiles is 2^31 tiles, never a
// wrapped number that reads as "at the exit".
TEST_F(ChainCrossing, AnExitTwoToTheThirtyOneTilesAwayIsFarAndItsEdgeIsNeverPressed) {
    constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    struct Case {
        chain::ChainExit exit;
        TilePos stop;
        const char* line;
    };
    for (const Case& k :
         {Case{{lo + 1, 397, "west"}, {1, 397},
               "not crossing yet: at (1,397), 2147483648 tiles from the 'Marion Sea' exit (-2147483647,397)"},
          Case{{hi, 397, "east"}, {-1, 397},
               "not crossing yet: at (-1,397), 2147483648 tiles from the 'Marion Sea' exit (2147483647,397)"},
          Case{{4, lo, "north"}, {4, 5},
               "not crossing yet: at (4,5), 2147483653 tiles from the 'Marion Sea' exit (4,-2147483648)"},
          Case{{lo, hi, "south"}, {hi, lo},
               "not crossing yet: at (2147483647,-2147483648), 4294967295 tiles from the 'Marion Sea' exit "
               "(-2147483648,2147483647)"}}) {
        calls.clear();
        stand_on(5261, "Marion Sea");
        (*table->exits)[{chain::MARION, chain::REEF}] = k.exit;
        on_walk = [k](int, int) {
            place(k.stop.x, k.stop.y);
            return false;
        };
        edge_crosses();
        EXPECT_FALSE(f.cross(chain::MARION, chain::REEF)) << k.line;
        EXPECT_TRUE(calls_of("edge").empty()) << k.line;
        EXPECT_EQ(calls_of("walk").size(), 4u) << k.line;
        const auto lines = chain_lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(k.line) + " \u2014 re-approaching"), lines.end())
            << k.line;
    }
}

TEST_F(ChainCrossing, AProofAfterTheWaitIsTakenAtTheNextApproachWithoutAnotherWalk) {
    edge_crosses(5.8);  // the map id changes after the proof wait's last poll
    EXPECT_TRUE(f.cross(chain::MARION, chain::REEF));
    EXPECT_EQ(calls_of("walk").size(), 1u);
    EXPECT_EQ(calls_of("edge").size(), 1u);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "walls 5264");
}

TEST_F(ChainCrossing, AProofThatComesOnlyAfterTheFourthApproachCountsAtTheFinalTest) {
    int edges = 0;
    edge_crosses(0);  // the id follows arrive_at; the edge walk below sets it on the fourth try
    on_edge = [&](const std::string&) {
        if (++edges == 4) arrive_at = clock::monotonic() + 5.8;
    };
    EXPECT_TRUE(f.cross(chain::MARION, chain::REEF));
    EXPECT_EQ(edges, 4);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "walls 5264");
}

TEST_F(ChainCrossing, FourApproachesWithoutProofFailAndLoadNoWalls) {
    EXPECT_FALSE(f.cross(chain::MARION, chain::REEF));
    EXPECT_EQ(calls_of("edge").size(), 4u);
    EXPECT_TRUE(calls_of("walls").empty());
    ASSERT_FALSE(chain_lines().empty());
    EXPECT_EQ(chain_lines().back(), "crossing 'Marion Sea' -> 'Reef Cave' FAILED after retries");
}

// Where the walk to the exit tile ends: through the gate itself (crossed, no edge walk back), or
// through a side gate into a third map (no edge walk there, the crossing fails).
TEST_F(ChainCrossing, AWalkThatLeavesTheMapOnTheWayPressesNoEdge) {
    struct Case {
        long long walked_into;
        bool crossed;
    };
    for (const Case& k : {Case{5264, true}, Case{5262, false}}) {
        calls.clear();
        stand_on(5261, "Marion Sea");
        on_walk = [this, k](int, int) {
            stand_on(k.walked_into, "Marion Sea");
            return false;
        };
        EXPECT_EQ(f.cross(chain::MARION, chain::REEF), k.crossed) << k.walked_into;
        EXPECT_TRUE(calls_of("edge").empty()) << k.walked_into;
        EXPECT_EQ(calls_of("walk").size(), 1u) << k.walked_into;
        EXPECT_TRUE(calls_of("key").empty()) << "no nudge on another map: " << k.walked_into;
    }
    const auto lines = chain_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "crossing 'Marion Sea' -> 'Reef Cave': the walk to the exit went into another map \u2014 not "
                        "pressing its edge"),
              lines.end());
}

TEST_F(ChainCrossing, ASameNameCrossingIsProvenByTheIdAlthoughTheNameStays) {
    // Reef Cave back to Marion Sea: the announced name never changes; the corridor tile leads there.
    stand_on(5264, "Marion Sea");
    on_edge = [this](const std::string&) { stand_on(5261, "Marion Sea"); };
    EXPECT_TRUE(f.cross(chain::REEF, chain::MARION));
    EXPECT_EQ(calls_of("edge"), (std::vector<std::string>{"edge east 15"}));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "walls 5261");
    EXPECT_EQ(calls_of("walk").size(), 7u);  // six corridor tiles, then the exit
}

}  // namespace
}  // namespace corvel::testing
