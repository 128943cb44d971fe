// The walking-distance flood and its one-entry cache.
#include <gtest/gtest.h>

#include "nav_fixture.h"
#include "navigation/flood.h"

namespace corvel::testing {
namespace {

class FloodTest : public NavTest {};

TEST_F(FloodTest, OpenGroundGivesTheFullDiamond) {
    for (int r : {0, 1, 5, 80}) {
        nav::clear_flood_cache();
        auto d = nav::walk_cost_map(10, 10, r);
        EXPECT_EQ(d->size(), static_cast<std::size_t>(2 * r * r + 2 * r + 1)) << r;
        EXPECT_EQ(d->find(10, 10), 0);
        EXPECT_EQ(d->find(10 + r, 10), r);
        EXPECT_EQ(d->find(10 + r, 11), std::nullopt);
    }
}

TEST_F(FloodTest, AnEnclosedOriginReachesOnlyItself) {
    nav::walls().extend({{4, 6, 4, 4}, {4, 6, 6, 6}, {4, 4, 5, 5}, {6, 6, 5, 5}});
    auto d = nav::walk_cost_map(5, 5, 50);
    EXPECT_EQ(d->size(), 1u);
}

TEST_F(FloodTest, AnOriginOnAWallStillExpands) {
    nav::walls().append({5, 5, 5, 5});
    auto d = nav::walk_cost_map(5, 5, 1);
    EXPECT_EQ(d->size(), 5u);
    EXPECT_EQ(d->find(5, 5), 0);
    EXPECT_EQ(d->find(6, 5), 1);
}

TEST_F(FloodTest, AWallBetweenMakesTheDetourTheDistance) {
    // A column at x = 10 from y = -20 to 20 stands between the two tiles next to it.
    nav::walls().append({10, 10, -20, 20});
    auto d = nav::walk_cost_map(9, 0, 80);
    // Around the end at y = 21: 21 down, 2 across, 21 up.
    EXPECT_EQ(d->find(11, 0), 44);
    EXPECT_EQ(d->find(10, 0), std::nullopt);
}

TEST_F(FloodTest, TheCacheServesTheSameFloodForASmallerRadiusWithinItsLifetime) {
    auto first = nav::walk_cost_map(0, 0, 20);
    clock_->advance(0.9);
    auto second = nav::walk_cost_map(0.7, 0.2, 5);  // the fraction is dropped: same origin
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->find(20, 0), 20) << "tiles beyond the asked radius come along";
    clock_->advance(0.1);
    EXPECT_NE(nav::walk_cost_map(0, 0, 5).get(), first.get()) << "lifetime over";
}

TEST_F(FloodTest, ALargerRadiusOrAnotherOriginFloodsAgain) {
    auto first = nav::walk_cost_map(0, 0, 5);
    EXPECT_NE(nav::walk_cost_map(0, 0, 6).get(), first.get());
    auto third = nav::walk_cost_map(0, 0, 6);
    EXPECT_NE(nav::walk_cost_map(1, 0, 6).get(), third.get());
}

TEST_F(FloodTest, WallsAddedWithoutAMapChangeAreNotSeenUntilTheLifetimeEnds) {
    auto first = nav::walk_cost_map(0, 0, 5);
    nav::walls().append({1, 1, 0, 0});
    EXPECT_EQ(nav::walk_cost_map(0, 0, 5).get(), first.get());
}

TEST_F(FloodTest, LoadingAnotherMapInvalidatesTheCachedFlood) {
    write("a.wall", "1 0\n");
    write("b.wall", "1 0\n");
    nav::load_mapwall("a");
    auto first = nav::walk_cost_map(0, 0, 5);
    nav::load_mapwall("b");
    auto second = nav::walk_cost_map(0, 0, 5);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(nav::flood_cache()->walls_map, "b");
}

TEST_F(FloodTest, WalkTilesToAWallTileCountsItsBestNeighbourPlusOne) {
    nav::walls().append({7, 7, 0, 0});
    EXPECT_EQ(nav::walk_tiles_to(0, 0, 7, 0), 7.0);  // (6, 0) is 6 steps away
    nav::walls().append({0, 0, 5, 5});
    EXPECT_EQ(nav::walk_tiles_to(0, 0, 0, 5), 5.0);
}

TEST_F(FloodTest, WalkTilesToAnUnreachableTargetFallsBack) {
    EXPECT_EQ(nav::walk_tiles_to(0, 0, 200, -30, 10), 200.0);
    EXPECT_EQ(nav::walk_tiles_to(0, 0, 200, -30, 10, 3.5), 3.5);
    EXPECT_EQ(nav::walk_steps_to(0, 0, 200, -30, 10), std::nullopt);
    EXPECT_EQ(nav::walk_tiles_to(0, 0, 3, 4, 10), 7.0);
}

}  // namespace
}  // namespace corvel::testing
