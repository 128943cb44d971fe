// The long-route planner: corner lists, the walls' box as the search area, and its limits.
#include "position_fixture.h"

namespace corvel::testing {

namespace {

using Route = std::vector<TilePos>;

class LongRouteTest : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        // The box is (0..20, 0..20): two corner walls.
        add_walls({{0, 0, 0, 0}, {20, 20, 20, 20}});
    }
};

}  // namespace

TEST_F(LongRouteTest, CornerListsAndEmptyAnswers) {
    struct Case {
        const char* name;
        std::vector<nav::WallRect> extra;
        TilePos from, to;
        long long max_nodes;
        Route expected;
    };
    const std::vector<Case> cases = {
        {"start is the goal", {}, {5, 5}, {5, 5}, 400000, {}},
        {"one step", {}, {5, 5}, {6, 5}, 400000, {{6, 5}}},
        {"straight run", {}, {5, 5}, {5, 15}, 400000, {{5, 15}}},
        // x neighbours come first in the expansion, so the route runs along x, then y.
        {"L-shaped", {}, {5, 5}, {9, 8}, 400000, {{9, 5}, {9, 8}}},
        {"wall goal", {{9, 9, 8, 8}}, {5, 5}, {9, 8}, 400000, {}},
        {"goal on the box edge", {}, {5, 5}, {20, 5}, 400000, {{20, 5}}},
        {"goal beyond the box", {}, {5, 5}, {21, 5}, 400000, {}},
        {"start just outside the box", {}, {-1, 5}, {3, 5}, 400000, {{3, 5}}},
        {"start two tiles outside the box", {}, {-2, 5}, {3, 5}, 400000, {}},
        {"start on a wall is expanded", {{5, 5, 5, 5}}, {5, 5}, {5, 8}, 400000, {{5, 8}}},
        {"no expansions allowed", {}, {5, 5}, {6, 5}, 0, {}},
        // The goal is taken off the queue right after the tenth expansion: still found.
        {"goal right after the limit", {}, {5, 5}, {5, 6}, 3, {{5, 6}}},
        {"route needs more expansions than allowed", {}, {1, 1}, {19, 19}, 50, {}},
        // A wall across the box with no way round inside it.
        {"no route inside the box", {{0, 20, 10, 10}}, {5, 5}, {5, 15}, 400000, {}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        add_walls({{0, 0, 0, 0}, {20, 20, 20, 20}});
        add_walls(c.extra);
        EXPECT_EQ(nav::plan_long_route(c.to.x, c.to.y, c.from.x, c.from.y, c.max_nodes), c.expected) << c.name;
    }
}

TEST_F(LongRouteTest, RouteIsShortestAndGoesRoundObstacles) {
    add_walls({{10, 10, 0, 17}});
    const Route r = nav::plan_long_route(12, 2, 8, 2);
    ASSERT_FALSE(r.empty());
    // Walk the corners: every leg straight, no wall entered, length = shortest (4 + 2 * 16).
    TilePos at{8, 2};
    int steps = 0;
    for (const TilePos& c : r) {
        ASSERT_TRUE(c.x == at.x || c.y == at.y);
        while (!(at == c)) {
            at.x += (c.x > at.x) - (c.x < at.x);
            at.y += (c.y > at.y) - (c.y < at.y);
            ASSERT_FALSE(nav::is_wall(at.x, at.y)) << at;
            ++steps;
        }
    }
    EXPECT_EQ(steps, 4 + 2 * 16);
}

TEST_F(LongRouteTest, MissingStartCoordinatesComeFromTheCurrentPosition) {
    place(3, 4);
    EXPECT_EQ(nav::plan_long_route(3, 9), (Route{{3, 9}}));
    // sx given, sy from the position.
    EXPECT_EQ(nav::plan_long_route(7, 9, 7), (Route{{7, 9}}));
    nav::walls().clear();
    EXPECT_EQ(nav::plan_long_route(3, 9, 3, 4), Route{}) << "no walls loaded";
}

}  // namespace corvel::testing
