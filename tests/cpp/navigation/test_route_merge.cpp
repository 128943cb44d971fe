// Route merging: the walker's stepping rule and the merge into as few straight legs as it can walk.
#include "position_fixture.h"

namespace corvel::testing {

namespace {

using Route = std::vector<TilePos>;

class RouteMergeTest : public PositionTest {};

}  // namespace

TEST_F(RouteMergeTest, RouteClearFollowsTheMajorAxisFirstWalk) {
    // From (0, 0) to (20, 3): x up to 18, then alternating; one wall on each walked tile must be seen,
    // a wall beside the walk must not.
    for (TilePos w : std::vector<TilePos>{{18, 0}, {18, 1}, {19, 1}, {19, 2}, {20, 2}, {20, 3}, {5, 0}}) {
        nav::walls().clear();
        add_walls({{w.x, w.x, w.y, w.y}});
        EXPECT_FALSE(nav::route_clear({0, 0}, {20, 3}, {})) << w;
    }
    nav::walls().clear();
    add_walls({{19, 19, 0, 0}, {1, 1, 1, 1}});
    EXPECT_TRUE(nav::route_clear({0, 0}, {20, 3}, {}));
    // (5, 5) to (2, 7) enters (4, 5), (3, 5), (3, 6), (2, 6), (2, 7).
    nav::walls().clear();
    EXPECT_FALSE(nav::route_clear({5, 5}, {2, 7}, {{3, 6}}));
    EXPECT_TRUE(nav::route_clear({5, 5}, {2, 7}, {{4, 6}}));
    // The start tile is never tested, the end tile is.
    add_walls({{0, 0, 0, 0}});
    EXPECT_TRUE(nav::route_clear({0, 0}, {0, 0}, {}));
    EXPECT_TRUE(nav::route_clear({0, 0}, {1, 0}, {}));
    EXPECT_FALSE(nav::route_clear({1, 0}, {0, 0}, {}));
}

TEST_F(RouteMergeTest, MergesStaircasesAndStopsAtTheFirstBadCandidate) {
    struct Case {
        const char* name;
        std::vector<nav::WallRect> walls;
        std::vector<TilePos> avoid;
        Route in, expected;
    };
    const Route stairs = {{1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}};
    const std::vector<Case> cases = {
        {"empty", {}, {}, {}, {}},
        {"single waypoint", {}, {}, {{40, 40}}, {{40, 40}}},
        {"staircase into one leg", {}, {}, stairs, {{3, 3}}},
        // (0,0) -> (2,1) walks (1,0), (2,0), (2,1): a wall on (2,0), which is no waypoint, ends the leg at
        // (1,1); from there the rest is one leg.
        {"wall on a walked tile", {{2, 2, 0, 0}}, {}, stairs, {{1, 1}, {3, 3}}},
        {"avoid tile on a walked tile", {}, {{2, 0}}, stairs, {{1, 1}, {3, 3}}},
        // 31 tiles away: it ends the current leg and begins the next one, which then merges on from it.
        {"far waypoint ends the leg", {}, {}, {{10, 0}, {31, 0}}, {{10, 0}, {31, 0}}},
        {"far waypoint begins the next leg", {}, {}, {{10, 0}, {31, 0}, {31, 5}}, {{10, 0}, {31, 5}}},
        {"exactly max_seg merges", {}, {}, {{10, 0}, {30, 0}}, {{30, 0}}},
        // The walker's path to (3, 2) is (1,0),(2,0),(2,1),(3,1),(3,2)... blocked at (2,0); the mirrored
        // path is open, which does not count.
        {"mirror path open does not count", {{2, 2, 0, 0}}, {}, {{0, 2}, {3, 2}}, {{0, 2}, {3, 2}}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        add_walls(c.walls);
        avoid_ = c.avoid;
        EXPECT_EQ(nav::merge_route({0, 0}, c.in), c.expected) << c.name;
    }
}

// The planner walks around an armed zone; the merge keeps the detour as it keeps one around a wall. A
// zone the walk starts in is the planner's to leave, and does not stop a merge.
TEST_F(RouteMergeTest, AnArmedZoneOnAWalkedTileEndsTheLegAsAWallDoes) {
    const Route detour = {{0, 5}, {10, 5}, {10, 0}};
    hazards_ = {{4, 8, -3, 3}};
    EXPECT_EQ(nav::merge_route({0, 0}, detour), (Route{{0, 5}, {10, 5}, {10, 0}}));
    hazards_ = {{-1, 8, -3, 3}};
    EXPECT_EQ(nav::merge_route({0, 0}, detour), (Route{{10, 0}}));
    hazards_.clear();
    EXPECT_EQ(nav::merge_route({0, 0}, detour), (Route{{10, 0}}));
}

TEST_F(RouteMergeTest, WithTheAvoidSetUnavailableOnlyWallsStopAMerge) {
    avoid_fails_ = true;
    EXPECT_EQ(nav::merge_route({0, 0}, {{1, 0}, {1, 1}, {2, 1}, {2, 2}}), (Route{{2, 2}}));
}

}  // namespace corvel::testing
