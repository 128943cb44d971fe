// The A* planner: turn points and their tie-breaks, what blocks a step, the hazard charge, partial
// routes and the hand-over to the long-route planner when the node budget runs out.
#include "position_fixture.h"

#include <algorithm>

namespace corvel::testing {

namespace {

using Route = std::vector<TilePos>;

struct PathCase {
    const char* name;
    std::vector<nav::WallRect> walls;
    TilePos from, to;
    Route expected;
};

class AStarTest : public PositionTest {
protected:
    Route plan(TilePos a, TilePos b, const nav::TileSet* temp = nullptr, bool avoid = true) {
        return nav::find_path(a.x, a.y, b.x, b.y, temp, avoid);
    }
};

}  // namespace

TEST_F(AStarTest, RoutesFollowTheTurnAndStepOrderRules) {
    const std::vector<PathCase> cases = {
        {"start is the goal", {}, {4, 4}, {4, 4}, {}},
        {"one turn, first step in the step order", {}, {0, 0}, {3, 3}, {{0, 3}, {3, 3}}},
        {"reverse direction", {}, {3, 3}, {0, 0}, {{3, 0}, {0, 0}}},
        {"up and right", {}, {10, 10}, {13, 7}, {{13, 10}, {13, 7}}},
        {"straight corridor gives only its end", {{4, 4, 0, 20}, {6, 6, 0, 20}}, {5, 5}, {5, 12}, {{5, 12}}},
        {"wall goal: no plan", {{3, 3, 3, 3}}, {0, 0}, {3, 3}, {}},
        // The goal sealed in: the route ends on the reachable tile nearest to it.
        {"enclosed goal, partial route", {{9, 11, 9, 9}, {9, 9, 10, 11}, {11, 11, 10, 11}, {10, 10, 11, 11}},
         {10, 2}, {10, 10}, {{10, 8}}},
        // A start inside a wall still plans; only entered tiles are tested.
        {"start inside a wall", {{0, 2, 0, 2}}, {1, 1}, {1, 6}, {}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        add_walls(c.walls);
        EXPECT_EQ(plan(c.from, c.to), c.expected) << c.name;
    }
}

TEST_F(AStarTest, StartInsideAWallLeavesThroughItsOpenSide) {
    add_walls({{1, 1, 1, 1}, {0, 0, 1, 1}});
    EXPECT_EQ(plan({1, 1}, {1, 6}), (Route{{1, 6}}));
    EXPECT_EQ(plan({1, 1}, {3, 0}), (Route{{3, 1}, {3, 0}}));
}

TEST_F(AStarTest, UnreachableGoalWithNothingNearerThanTheStartGivesNoPlan) {
    add_walls({{0, 1500, 6, 6}});
    EXPECT_EQ(plan({5, 5}, {5, 10}), Route{});
}

TEST_F(AStarTest, WallGoalWritesNothing) {
    add_walls({{3, 3, 3, 3}});
    EXPECT_TRUE(plan({0, 0}, {3, 3}).empty());
    EXPECT_EQ(console_.text(), "");
    EXPECT_TRUE(file_lines().empty());
}

TEST_F(AStarTest, AvoidTilesGatesAndTheirExemptions) {
    struct Case {
        const char* name;
        std::vector<TilePos> avoid, gates;
        TilePos to;
        Route expected;
    };
    const std::vector<Case> cases = {
        {"avoid tile within 2 of the goal is walked", {{0, 8}}, {}, {0, 10}, {{0, 10}}},
        {"avoid tile midway is walked around", {{0, 5}}, {}, {0, 10}, {{1, 0}, {1, 10}, {0, 10}}},
        {"gate tile next to the start is still refused", {{0, 1}}, {{0, 1}}, {0, 10}, {{1, 0}, {1, 10}, {0, 10}}},
        {"gate tile that is the goal is reached", {{0, 6}}, {{0, 6}}, {0, 6}, {{0, 6}}},
    };
    for (const auto& c : cases) {
        avoid_ = c.avoid;
        gates_ = c.gates;
        EXPECT_EQ(plan({0, 0}, c.to), c.expected) << c.name;
    }
    // Avoidance switched off for one plan, and a recorder that fails: both plan straight through.
    avoid_ = {{0, 5}};
    EXPECT_EQ(plan({0, 0}, {0, 10}, nullptr, false), (Route{{0, 10}}));
    avoid_fails_ = true;
    EXPECT_EQ(plan({0, 0}, {0, 10}), (Route{{0, 10}}));
}

namespace {

// Every tile a route of straight legs steps on, the start's own aside.
std::vector<TilePos> tiles_of(TilePos from, const Route& corners) {
    std::vector<TilePos> out;
    for (const TilePos& c : corners) {
        while (from != c) {
            from.x += (c.x > from.x) - (c.x < from.x);
            from.y += (c.y > from.y) - (c.y < from.y);
            out.push_back(from);
        }
    }
    return out;
}

}  // namespace

TEST_F(AStarTest, APlanToAGatesMiddleCrossesThatGateButNoOther) {
    // A 3 x 6 gate at x 4-6, y 2-7: its middle tile has no neighbour off the gate. Another gate's tile
    // lies on the straight way to it.
    std::vector<TilePos> gate;
    for (int x = 4; x <= 6; ++x)
        for (int y = 2; y <= 7; ++y) gate.push_back({x, y});
    const TilePos other{2, 4};
    gates_ = gate;
    gates_.push_back(other);
    avoid_ = gates_;
    const TilePos start{0, 4}, goal{5, 4};
    const Route corners = plan(start, goal);
    const auto stats = nav::last_plan_stats();
    EXPECT_TRUE(stats.reached_goal);
    EXPECT_FALSE(stats.budget_exhausted) << stats.nodes_expanded << " states settled";
    ASSERT_FALSE(corners.empty());
    EXPECT_EQ(corners.back(), goal);
    const std::vector<TilePos> walked = tiles_of(start, corners);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), other), 0) << "stepped onto another gate";
}

TEST_F(AStarTest, StartOnAnAvoidTileIgnoresAvoidanceAndSaysSoOnceIn30Seconds) {
    avoid_ = {{0, 0}, {0, 5}};
    EXPECT_EQ(plan({0, 0}, {0, 10}), (Route{{0, 10}}));
    EXPECT_EQ(plan({0, 0}, {0, 10}), (Route{{0, 10}}));
    const auto lines = file_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("planning from (0,0), which is itself a map-exit tile \u2014 ignoring exit-avoidance for "
                            "this plan, otherwise every leg is refused"),
              std::string::npos)
        << lines[0];
}

TEST_F(AStarTest, PartialRoutesNeverEndOnAnAvoidTile) {
    // The goal is sealed; the tile nearest to it is an avoid tile next to the goal, exempt for stepping
    // but not as an end: the route backs off to the tile before it.
    add_walls({{9, 11, 9, 9}, {9, 9, 10, 11}, {11, 11, 10, 11}, {10, 10, 11, 11}});
    avoid_ = {{10, 8}};
    EXPECT_EQ(plan({10, 2}, {10, 10}), (Route{{10, 7}}));
}

TEST_F(AStarTest, RefusedAndTemporaryTilesBlockButARefusedGoalIsStillReached) {
    nav::note_recent_blocked({{0, 5}});
    EXPECT_EQ(plan({0, 0}, {0, 10}), (Route{{1, 0}, {1, 10}, {0, 10}}));
    EXPECT_EQ(plan({0, 0}, {0, 5}), (Route{{0, 5}}));

    // A temporary obstacle on the goal makes it unreachable: the route ends next to it (a wall row keeps
    // the search box small).
    nav::clear_recent_obstacles();
    add_walls({{0, 10, 12, 12}});
    nav::TileSet temp = {{0, 5}};
    EXPECT_EQ(plan({0, 0}, {0, 5}, &temp), (Route{{0, 4}}));
    // A refusal that has expired blocks nothing.
    nav::note_recent_blocked({{0, 5}});
    clock_->advance(nav::RECENT_OBSTACLE_TTL + 1);
    EXPECT_EQ(plan({0, 0}, {0, 10}), (Route{{0, 10}}));
}

TEST_F(AStarTest, HazardRectanglesCostFortyAStepUnlessTheStartIsInside) {
    hazards_ = {{0, 0, 3, 6}};
    EXPECT_EQ(plan({0, 0}, {0, 10}), (Route{{1, 0}, {1, 10}, {0, 10}}));
    EXPECT_EQ(plan({0, 4}, {0, 10}), (Route{{0, 10}}));
    // A detour longer than the charge loses: a wall field forces a 200-tile way round.
    add_walls({{1, 100, 0, 9}});
    hazards_ = {{0, 0, 5, 5}};
    EXPECT_EQ(plan({0, 0}, {0, 10}), (Route{{0, 10}}));

    auto fn = nav::hazard_cost_fn("Reed Marsh", TilePos{50, 50});
    ASSERT_TRUE(fn);
    EXPECT_EQ((*fn)(0, 5), nav::HAZARD_STEP_COST);
    EXPECT_EQ((*fn)(1, 5), 0);
    hazards_ = {{40, 60, 40, 60}};
    EXPECT_FALSE(nav::hazard_cost_fn("Reed Marsh", TilePos{50, 50}));
}

TEST_F(AStarTest, SearchBoxIsTheWallBoxWidenedToBothEnds) {
    // Walls far away stretch the box; without walls the box is 0..1500. A route never leaves the box:
    // between the wall box and the far end there is no way round the wall at x 0..1500, y 5.
    add_walls({{0, 1500, 5, 5}});
    EXPECT_EQ(plan({3, 0}, {3, 10}), (Route{{3, 4}}));
    nav::walls().clear();
    EXPECT_EQ(plan({1500, 0}, {1500, 3}), (Route{{1500, 3}}));
    // A start outside the box steps into it and stays in it.
    EXPECT_EQ(plan({1501, 0}, {1501, 3}), (Route{{1500, 0}, {1500, 3}}));
    EXPECT_EQ(plan({1502, 0}, {1502, 3}), Route{});
}

TEST_F(AStarTest, BudgetHandsOverToTheLongRoutePlanner) {
    // A wall at x 200 with a gap only at the far end: the real route runs 760 steps round it.
    add_walls({{0, 400, 0, 0}, {200, 200, 1, 390}, {0, 400, 400, 400}});
    const Route corners = plan({190, 10}, {210, 10});
    const auto stats = nav::last_plan_stats();
    EXPECT_TRUE(stats.budget_exhausted);
    EXPECT_TRUE(stats.long_route_used);
    EXPECT_EQ(corners, nav::plan_long_route(210, 10, 190, 10));
    ASSERT_FALSE(corners.empty());
    EXPECT_EQ(corners.back(), (TilePos{210, 10}));
    EXPECT_NE(console_.text().find("[navigation] A* node limit 200000 reached for (210,10) \u2014 the BFS says it is " +
                                   std::to_string(corners.size()) + " legs away by the only real path"),
              std::string::npos);
}

TEST_F(AStarTest, TheLongRouteKeepsOffTheTilesTheWalkFoundBlocked) {
    // The wall at x 200 is open at y 391-399; the walk has found all of that but y 399 blocked (crates
    // the walls lack), once for this walk only and once remembered across legs.
    add_walls({{0, 400, 0, 0}, {200, 200, 1, 390}, {0, 400, 400, 400}});
    std::vector<TilePos> crates;
    for (int y = 391; y <= 398; ++y) crates.push_back({200, y});
    for (const bool remembered : {false, true}) {
        nav::clear_recent_obstacles();
        nav::TileSet temp;
        if (remembered)
            nav::note_recent_blocked(crates);
        else
            temp.insert(crates.begin(), crates.end());
        const TilePos start{190, 10}, goal{210, 10};
        const Route corners = plan(start, goal, &temp);
        EXPECT_TRUE(nav::last_plan_stats().long_route_used) << remembered;
        ASSERT_FALSE(corners.empty()) << remembered;
        EXPECT_EQ(corners.back(), goal) << remembered;
        const std::vector<TilePos> walked = tiles_of(start, corners);
        for (const TilePos& t : crates)
            EXPECT_EQ(std::count(walked.begin(), walked.end(), t), 0)
                << "through (" << t.x << "," << t.y << "), remembered " << remembered;
        EXPECT_EQ(std::count(walked.begin(), walked.end(), TilePos{200, 399}), 1) << remembered;
    }
}

TEST_F(AStarTest, BudgetWithoutALongRouteSettlesForThePartialRoute) {
    // The goal is sealed in a ring far from the start; the ring alone is the wall box, which the start
    // lies outside, so the long-route planner has no route either.
    add_walls({{1399, 1401, 1399, 1399}, {1399, 1399, 1400, 1401}, {1401, 1401, 1400, 1401}, {1400, 1400, 1401, 1401}});
    const Route r = plan({0, 0}, {1400, 1400});
    const auto stats = nav::last_plan_stats();
    EXPECT_TRUE(stats.budget_exhausted);
    EXPECT_FALSE(stats.long_route_used);
    EXPECT_EQ(stats.nodes_expanded, nav::ASTAR_MAX_NODES);
    ASSERT_FALSE(r.empty());
    const TilePos end = r.back();
    EXPECT_NE(console_.text().find("[navigation] A* node limit 200000 reached; heading toward (1400,1400) via nearest "
                                   "reachable (" +
                                   std::to_string(end.x) + "," + std::to_string(end.y) + ")"),
              std::string::npos)
        << console_.text();
}

TEST_F(AStarTest, SameRouteAsTheBudgetedSearchOnAMazeAndNoStateLeaksBetweenPlans) {
    // A comb of walls; planning twice (and in between a plan on other walls) gives the same route.
    std::vector<nav::WallRect> comb;
    for (int x = 2; x < 60; x += 4) comb.push_back({x, x, x % 8 == 2 ? 0 : 2, x % 8 == 2 ? 38 : 40});
    add_walls(comb);
    const Route first = plan({0, 0}, {60, 20});
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), (TilePos{60, 20}));
    nav::TileSet temp = {{1, 1}, {0, 30}};
    (void)plan({0, 40}, {59, 0}, &temp);
    EXPECT_EQ(plan({0, 0}, {60, 20}), first);
    EXPECT_EQ(nav::find_path_with_budget(0, 0, 60, 20, nullptr, true, 1000000), first);
}

}  // namespace corvel::testing
