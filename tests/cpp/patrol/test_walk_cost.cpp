// Walking cost: one flood prices every candidate; the radius follows the farthest one; walled tiles
// are priced from their best side; what the flood cannot price falls back as the list allows.
#include "hunt_fixture.h"

namespace corvel::testing {
namespace {

class WalkCostTest : public HuntTest {
protected:
    void SetUp() override {
        HuntTest::SetUp();
        place(100, 100);
        nav::walls().append({500, 500, 500, 500});  // walls loaded, none in the way
    }
    std::optional<pt::WalkCost> cost(const std::vector<pt::HuntCandidate>& cands) {
        nav::clear_flood_cache();
        return pt::walk_cost_fn(100, 100, 100000, 100000, 1000, cands);
    }
};

TEST_F(WalkCostTest, TheRadiusFollowsTheFarthestCandidateWithinItsLimits) {
    struct Case {
        double far;
        int radius;
    } cases[] = {{0, 40}, {15, 40}, {20, 48}, {54.4, 109}, {54.45, 110}, {300, 110}};
    for (const auto& c : cases) EXPECT_EQ(pt::walk_cost_radius(c.far), c.radius) << c.far;
}

TEST_F(WalkCostTest, NoFunctionWhenSwitchedOffOrWithoutWalls) {
    const std::vector<pt::HuntCandidate> cands{mob_at(5, 0)};
    config::set("hunt_walk_distance", std::string("false"));
    EXPECT_FALSE(cost(cands));
    config::set("hunt_walk_distance", std::string("true"));
    EXPECT_TRUE(cost(cands));
    nav::walls().clear();
    EXPECT_FALSE(cost(cands)) << "no walls loaded: straight distances";
}

TEST_F(WalkCostTest, PricesAreStepsAroundWalls) {
    // A wall x = 103, y 95..105 between the character and the monster 6 tiles east.
    nav::walls().append({103, 103, 95, 105});
    // A walled monster tile priced from its west side.
    nav::walls().append({90, 90, 100, 100});
    const auto behind = mob_at(6, 0), own = mob_at(0, 0), walled = mob_at(-10, 0), open = mob_at(0, 7);
    const auto w = cost({behind, own, walled, open});
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)(behind, 6.0), 18.0) << "6 up, 6 across, 6 down";
    EXPECT_EQ((*w)(own, 0.0), 0.0);
    EXPECT_EQ((*w)(walled, 10.0), 10.0) << "east neighbour 9 steps, plus one";
    EXPECT_EQ((*w)(open, 7.0), 7.0);
}

TEST_F(WalkCostTest, UnpricedCandidatesCostFourRadiiUnlessNothingWasPriced) {
    const auto near = mob_at(12, 0), far = mob_at(0, 60);
    const auto w = cost({near, far});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->radius(), 110);
    EXPECT_EQ((*w)(near, 12.0), 12.0);
    EXPECT_EQ((*w)(far, 60.0), 60.0) << "inside a radius of 110 steps";

    // Both outside: each keeps its straight distance; a record not in the list likewise.
    nav::walls().append({98, 102, 98, 98});
    nav::walls().append({98, 102, 102, 102});
    nav::walls().append({98, 98, 99, 101});
    nav::walls().append({102, 102, 99, 101});
    place(100, 100);
    const auto a = mob_at(30, 10), b = mob_at(-20, 0), stranger = mob_at(1, 1);
    const auto boxed = cost({a, b});
    ASSERT_TRUE(boxed);
    EXPECT_EQ((*boxed)(a, 33.3), 33.3);
    EXPECT_EQ((*boxed)(stranger, 2.5), 2.5);
}

TEST_F(WalkCostTest, ARecordOutsideTheListCostsFourRadiiWhenOthersWerePriced) {
    const auto near = mob_at(12, 0), stranger = mob_at(3, 0);
    const auto w = cost({near});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->radius(), 40);
    EXPECT_EQ((*w)(stranger, 3.0), 160.0);
}

TEST_F(WalkCostTest, AnEntityBeyondTheFloodAmongPricedOnesCostsFourRadii) {
    // A ring of wall at Chebyshev 30 around the character cuts the monster at 35 off.
    nav::walls().append({70, 130, 70, 70});
    nav::walls().append({70, 130, 130, 130});
    nav::walls().append({70, 70, 71, 129});
    nav::walls().append({130, 130, 71, 129});
    const auto near = mob_at(12, 0), out = mob_at(35, 0);
    const auto w = cost({near, out});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->radius(), 75);
    EXPECT_EQ((*w)(near, 12.0), 12.0);
    EXPECT_EQ((*w)(out, 35.0), 300.0);
}

TEST_F(WalkCostTest, AHalfTileOffsetRoundsToTheEvenTile) {
    const auto a = mob_at(2.5, 0), b = mob_at(3.5, 0);
    const auto w = cost({a, b});
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)(a, 2.5), 2.0) << "tile 102";
    EXPECT_EQ((*w)(b, 3.5), 4.0) << "tile 104";
}

TEST_F(WalkCostTest, AnEmptyListAnswersTheStraightDistance) {
    const auto stranger = mob_at(3, 4);
    const auto w = cost({});
    ASSERT_TRUE(w);
    EXPECT_EQ(w->radius(), 40);
    EXPECT_EQ((*w)(stranger, 5.0), 5.0);
}

}  // namespace
}  // namespace corvel::testing
