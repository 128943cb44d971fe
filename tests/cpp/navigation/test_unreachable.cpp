// The unreachable-goal memory: counting per map, the 400/200 trim, and the ring substitution.
#include "position_fixture.h"

namespace corvel::testing {

namespace {

class UnreachableTest : public PositionTest {
protected:
    void SetUp() override {
        PositionTest::SetUp();
        place(100, 100, "Reed Marsh");
    }
};

}  // namespace

TEST_F(UnreachableTest, SecondFailureOnTheSameMapSubstitutes) {
    add_walls({{120, 120, 45, 45}, {0, 0, 0, 0}, {200, 200, 200, 200}});
    place(121, 60);
    nav::note_unreachable(120, 45);
    EXPECT_EQ(nav::substitute_if_unreachable(120, 45), (TilePos{120, 45})) << "one failure";
    {  // the same coordinates on another map do not count
        place(121, 60, "Old Quarry");
        nav::note_unreachable(120, 45);
        EXPECT_EQ(nav::substitute_if_unreachable(120, 45), (TilePos{120, 45}));
        place(121, 60, "Reed Marsh");
    }
    nav::note_unreachable(120, 45);
    console_.clear();
    // Ring 1, the candidate nearest the character first: (121, 46) is 14 from (121, 60).
    EXPECT_EQ(nav::substitute_if_unreachable(120, 45), (TilePos{121, 46}));
    EXPECT_EQ(console_.text(),
              "[navigation] (120,45) has failed 2 times \u2014 walking to the nearest tile we can actually stand on, "
              "(121,46)\n");
    nav::note_reached(120, 45);
    nav::note_reached(1, 1);  // absent: nothing happens
    EXPECT_EQ(nav::substitute_if_unreachable(120, 45), (TilePos{120, 45}));
}

TEST_F(UnreachableTest, TableIsTrimmedByTheEarliestHalf) {
    for (int i = 0; i < 400; ++i) nav::note_unreachable(i, 7);
    nav::note_unreachable(5, 7);  // counting a known goal keeps 400
    EXPECT_EQ(nav::unreachable_entries().size(), 400u);
    EXPECT_EQ(nav::unreachable_count("Reed Marsh", 5, 7), 2);
    nav::note_unreachable(9999, 7);
    const auto left = nav::unreachable_entries();
    ASSERT_EQ(left.size(), 201u);
    EXPECT_EQ(left.front().x, 200);
    EXPECT_EQ(left.back().x, 9999);
    nav::reset_unreachable();
    EXPECT_TRUE(nav::unreachable_entries().empty());
}

TEST_F(UnreachableTest, RingSearchRules) {
    struct Case {
        const char* name;
        std::vector<nav::WallRect> walls;
        TilePos from, goal;
        int radius;
        std::optional<TilePos> expected;
    };
    const std::vector<Case> cases = {
        // Row 0 and column 0 are never offered: only (2,1), (1,2), (2,2) remain in ring 1; from (1, 9)
        // the nearest is (1, 2).
        {"goal at (1, 1)", {{1, 1, 1, 1}, {0, 0, 0, 0}, {30, 30, 30, 30}}, {1, 9}, {1, 1}, 6, TilePos{1, 2}},
        // (10, 11) is nearest the character; with it walled, (9, 11) and (11, 11) tie: smaller dx first.
        {"nearest the character first", {{10, 10, 10, 10}, {0, 0, 0, 0}, {30, 30, 30, 30}}, {10, 20}, {10, 10}, 6,
         TilePos{10, 11}},
        {"ties in step order", {{10, 10, 10, 11}, {0, 0, 0, 0}, {30, 30, 30, 30}}, {10, 20}, {10, 10}, 6,
         TilePos{9, 11}},
        // Every tile of rings 1..6 is a wall: no substitute.
        {"all rings blocked", {{4, 16, 4, 16}, {0, 0, 0, 0}, {30, 30, 30, 30}}, {20, 20}, {10, 10}, 6, std::nullopt},
        // radius 0 searches ring 1 only: ring 1 is walled, ring 2 open.
        {"radius 0 is one ring", {{9, 11, 9, 11}, {0, 0, 0, 0}, {30, 30, 30, 30}}, {20, 20}, {10, 10}, 0, std::nullopt},
        {"radius 2 finds ring 2", {{9, 11, 9, 11}, {0, 0, 0, 0}, {30, 30, 30, 30}}, {20, 20}, {10, 10}, 2,
         TilePos{12, 12}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        add_walls(c.walls);
        EXPECT_EQ(nav::nearest_reachable(c.from.x, c.from.y, c.goal.x, c.goal.y, nullptr, c.radius), c.expected)
            << c.name;
    }
}

TEST_F(UnreachableTest, NeighbourOfTheCharacterNeedsNoRouteAndEmptyPlansAreSkipped) {
    // The character is sealed in at (10, 12): no route anywhere, yet (10, 11), next to it, is offered.
    add_walls({{9, 11, 13, 13}, {9, 9, 11, 12}, {11, 11, 11, 12}, {10, 10, 10, 10}, {0, 0, 0, 0}, {30, 30, 30, 30}});
    EXPECT_EQ(nav::nearest_reachable(10, 12, 10, 10), (TilePos{10, 11}));
    // A candidate counts as reachable whenever the planner returns any waypoints; with the character
    // boxed in by the walk's temporary obstacles every plan is empty and nothing is offered.
    nav::walls().clear();
    add_walls({{20, 20, 19, 19}, {0, 0, 0, 0}, {30, 30, 30, 30}});
    EXPECT_EQ(nav::nearest_reachable(20, 5, 20, 19), (TilePos{20, 18}));
    nav::TileSet blocked = {{19, 5}, {21, 5}, {20, 4}, {20, 6}};
    EXPECT_EQ(nav::nearest_reachable(20, 5, 20, 19, &blocked), std::nullopt);
}

}  // namespace corvel::testing
