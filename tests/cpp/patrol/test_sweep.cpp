// Sweep routes: the lawnmower rows over a box and the chopping of long legs.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "patrol/state.h"
#include "patrol/sweep.h"
#include "patrol_print.h"

namespace corvel::patrol {
namespace {

using Route = std::vector<TilePos>;

TEST(Serpentine, RowsAlternateAndTheFarEdgeIsAlwaysTheLastRow) {
    struct Case {
        const char* name;
        int x0, x1, y0, y1, step;
        Route expected;
    };
    const std::vector<Case> cases = {
        {"steps miss y1: an extra row in the direction left behind", 10, 50, 20, 100, 45,
         {{10, 20}, {50, 20}, {50, 65}, {10, 65}, {10, 100}, {50, 100}}},
        {"steps land on y1: no extra row", 10, 50, 20, 110, 45,
         {{10, 20}, {50, 20}, {50, 65}, {10, 65}, {10, 110}, {50, 110}}},
        {"one row when y0 = y1", 3, 9, 7, 7, 5, {{3, 7}, {9, 7}}},
        {"x0 = x1 gives rows of two equal points", 4, 4, 0, 10, 6, {{4, 0}, {4, 0}, {4, 6}, {4, 6}, {4, 10}, {4, 10}}},
        {"x1 < x0 is empty", 10, 9, 0, 10, 5, {}},
        {"y1 < y0 is empty", 0, 10, 10, 9, 5, {}},
        {"an even number of rows ends right to left", 0, 8, 0, 3, 2, {{0, 0}, {8, 0}, {8, 2}, {0, 2}, {0, 3}, {8, 3}}},
        // A step below 1 used to loop for ever on a non-empty box; it counts as 1.
        {"step 0 counts as 1", 0, 5, 0, 2, 0, {{0, 0}, {5, 0}, {5, 1}, {0, 1}, {0, 2}, {5, 2}}},
        {"negative step counts as 1", 0, 5, 0, 1, -30, {{0, 0}, {5, 0}, {5, 1}, {0, 1}}},
        {"step 0 on an empty box is empty", 5, 0, 0, 2, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serpentine(c.x0, c.x1, c.y0, c.y1, c.step), c.expected) << c.name;
    }
}

TEST(Serpentine, RowCountFollowsTheStep) {
    // floor((y1 - y0) / step) + 1 rows, one more when the step does not divide the height.
    struct Case {
        int y0, y1, step;
        std::size_t rows;
    };
    for (const Case c : std::vector<Case>{{0, 0, 7, 1}, {0, 100, 10, 11}, {0, 101, 10, 12}, {5, 9, 100, 2}, {-40, 40, 20, 5}}) {
        const Route r = serpentine(0, 3, c.y0, c.y1, c.step);
        ASSERT_EQ(r.size(), 2 * c.rows) << c.y0 << ".." << c.y1 << " step " << c.step;
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(r.front(), (TilePos{0, c.y0}));
        EXPECT_EQ(r.back().y, c.y1);
    }
}

TEST(Serpentine, ABoxReachingTheTopOfIntEnds) {
    const int top = std::numeric_limits<int>::max();
    EXPECT_EQ(serpentine(0, 1, top - 3, top, 2), (Route{{0, top - 3}, {1, top - 3}, {1, top - 1}, {0, top - 1}, {0, top}, {1, top}}));
}

TEST(DensifyLegs, PointsAtFixedStepsFromEachLegStart) {
    struct Case {
        const char* name;
        Route in;
        int seg;
        Route expected;
    };
    const std::vector<Case> cases = {
        {"a 40-tile leg becomes 30 + 10", {{10, 20}, {50, 20}}, 30, {{10, 20}, {40, 20}, {50, 20}}},
        {"an exact multiple ends on the point once", {{0, 0}, {60, 0}}, 30, {{0, 0}, {30, 0}, {60, 0}}},
        {"diagonal leg measured on its longer axis", {{0, 0}, {45, 20}}, 30, {{0, 0}, {30, 13}, {45, 20}}},
        {"7.5 rounds to the even 8", {{0, 0}, {60, 15}}, 30, {{0, 0}, {30, 8}, {60, 15}}},
        {"8.5 rounds to the even 8", {{0, 1}, {60, 16}}, 30, {{0, 1}, {30, 8}, {60, 16}}},
        {"equal consecutive points collapse", {{5, 5}, {5, 5}, {95, 5}}, 30, {{5, 5}, {35, 5}, {65, 5}, {95, 5}}},
        {"a leg of exactly seg stays whole", {{0, 0}, {0, 30}}, 30, {{0, 0}, {0, 30}}},
        {"legs going backwards", {{100, 50}, {60, 50}, {60, 10}}, 30, {{100, 50}, {70, 50}, {60, 50}, {60, 20}, {60, 10}}},
        {"empty list", {}, 30, {}},
        {"single waypoint", {{7, 7}}, 30, {{7, 7}}},
        {"seg 0 unchanged", {{0, 0}, {0, 0}, {90, 0}}, 0, {{0, 0}, {0, 0}, {90, 0}}},
        {"negative seg unchanged", {{0, 0}, {90, 0}}, -5, {{0, 0}, {90, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(densify_legs(c.in, c.seg), c.expected) << c.name;
    }
}

TEST(DensifyLegs, ChoppedSweepOfTheFirstExample) {
    EXPECT_EQ(densify_legs(serpentine(10, 50, 20, 100, 45), RELOCATE_HOP),
              (Route{{10, 20}, {40, 20}, {50, 20}, {50, 50}, {50, 65}, {20, 65}, {10, 65}, {10, 95}, {10, 100}, {40, 100}, {50, 100}}));
}

}  // namespace
}  // namespace corvel::patrol
