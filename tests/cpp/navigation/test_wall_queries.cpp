// is_wall with proven tiles, and the remembered refused tiles with their expiry and seams.
#include <gtest/gtest.h>

#include <algorithm>

#include "nav_fixture.h"

namespace corvel::testing {
namespace {

using nav::TilePos;

class WallQueryTest : public NavTest {
protected:
    static std::vector<TilePos> remembered() {
        std::vector<TilePos> out;
        for (const auto& [t, exp] : nav::recent_obstacles()) out.push_back(t);
        std::sort(out.begin(), out.end(), [](auto a, auto b) { return std::pair(a.x, a.y) < std::pair(b.x, b.y); });
        return out;
    }
    static std::vector<TilePos> column(int x, int y0, int y1) {
        std::vector<TilePos> out;
        for (int y = y0; y <= y1; ++y) out.push_back({x, y});
        return out;
    }
};

TEST_F(WallQueryTest, RectangleBoundsAreInclusiveAndProvenTilesOverride) {
    nav::walls().append({10, 20, 5, 5});
    EXPECT_TRUE(nav::is_wall(10, 5));
    EXPECT_TRUE(nav::is_wall(20, 5));
    EXPECT_FALSE(nav::is_wall(21, 5));
    EXPECT_FALSE(nav::is_wall(15, 6));
    nav::note_proven_walkable(15, 5);
    EXPECT_FALSE(nav::is_wall(15, 5));
    EXPECT_TRUE(nav::is_wall(16, 5));
    nav::forget_proven_walkable();
    EXPECT_TRUE(nav::is_wall(15, 5));
}

TEST_F(WallQueryTest, ARectangleOverSeveralBucketsIsFoundFromEach) {
    nav::walls().append({30, 70, 0, 0});
    for (int x : {30, 50, 70}) EXPECT_TRUE(nav::is_wall(x, 0)) << x;
}

TEST_F(WallQueryTest, AViewKeepsItsWallsWhileTheListChanges) {
    nav::walls().append({1, 1, 1, 1});
    nav::WallView view = nav::wall_view();
    nav::walls().clear();
    EXPECT_TRUE(view.is_wall(1, 1));
    EXPECT_FALSE(nav::is_wall(1, 1));
}

TEST_F(WallQueryTest, ProvenTilesAreNeverRemembered) {
    nav::note_proven_walkable(3, 3);
    nav::note_recent_blocked({{3, 3}, {3, 4}});
    EXPECT_FALSE(nav::recent_blocked(3, 3));
    EXPECT_TRUE(nav::recent_blocked(3, 4));
}

TEST_F(WallQueryTest, ARefusedTileIsBlockedFor180SecondsToTheExactExpiry) {
    nav::note_recent_blocked({{7, 7}});
    clock_->advance(180.0);
    EXPECT_TRUE(nav::recent_blocked(7, 7));
    clock_->advance(0.001);
    EXPECT_FALSE(nav::recent_blocked(7, 7));
    EXPECT_TRUE(nav::recent_obstacles().empty()) << "the expired entry is dropped by the lookup";
}

TEST_F(WallQueryTest, ARefusalAgainExtendsTheExpiry) {
    nav::note_recent_blocked({{7, 7}});
    clock_->advance(100.0);
    nav::note_recent_blocked({{7, 7}});
    clock_->advance(179.0);
    EXPECT_TRUE(nav::recent_blocked(7, 7));
    clock_->advance(2.0);
    EXPECT_FALSE(nav::recent_blocked(7, 7));
}

TEST_F(WallQueryTest, WithoutInferenceExactlyTheGivenTilesAreRemembered) {
    nav::note_recent_blocked({{100, 10}});
    nav::note_recent_blocked({{100, 20}});
    nav::note_recent_blocked({{100, 35}});
    EXPECT_EQ(remembered(), (std::vector<TilePos>{{100, 10}, {100, 20}, {100, 35}}));
}

TEST_F(WallQueryTest, InferenceFillsTheSeamOnTheColumn) {
    config::set("infer_blocked_seams", "true");
    nav::note_recent_blocked({{100, 10}});
    nav::note_recent_blocked({{100, 20}});
    EXPECT_EQ(remembered().size(), 2u) << "two values do not make a seam";
    nav::note_recent_blocked({{100, 35}});
    EXPECT_EQ(remembered(), column(100, 10, 35));
}

TEST_F(WallQueryTest, InferenceSkipsProvenTilesAndKeepsEarlierExpiries) {
    config::set("infer_blocked_seams", "on");
    nav::note_proven_walkable(100, 15);
    nav::note_recent_blocked({{100, 10}});
    clock_->advance(50.0);
    nav::note_recent_blocked({{100, 20}, {100, 35}});
    auto tiles = remembered();
    EXPECT_EQ(std::count(tiles.begin(), tiles.end(), TilePos{100, 15}), 0);
    EXPECT_EQ(tiles.size(), 25u);  // 10..35 without 15
    clock_->advance(131.0);        // 181 s after the first refusal, 131 s after the seam
    EXPECT_FALSE(nav::recent_blocked(100, 10));
    EXPECT_TRUE(nav::recent_blocked(100, 11));
}

TEST_F(WallQueryTest, InferenceCountsOnlyTilesWithin30) {
    config::set("infer_blocked_seams", "1");
    nav::note_recent_blocked({{100, 4}});
    nav::note_recent_blocked({{100, 20}});
    nav::note_recent_blocked({{100, 35}});
    EXPECT_EQ(remembered().size(), 3u);
}

TEST_F(WallQueryTest, InferenceIgnoresExpiredTiles) {
    config::set("infer_blocked_seams", "yes");
    nav::note_recent_blocked({{5, 100}});
    clock_->advance(181.0);
    nav::note_recent_blocked({{10, 100}});
    nav::note_recent_blocked({{20, 100}});
    EXPECT_EQ(remembered().size(), 3u);
}

TEST_F(WallQueryTest, ForgettingNearTheCharacterClearsASquareLiveOrExpired) {
    EXPECT_EQ(nav::forget_recent_obstacles_near(50, 50), 0);
    nav::note_recent_blocked({{64, 36}, {65, 50}});
    clock_->advance(200.0);  // both expired, both still held
    nav::note_recent_blocked({{50, 50}});
    EXPECT_EQ(nav::forget_recent_obstacles_near(50, 50), 2);
    EXPECT_EQ(remembered(), (std::vector<TilePos>{{65, 50}}));
}

}  // namespace
}  // namespace corvel::testing
