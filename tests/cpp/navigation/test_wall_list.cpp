// The wall list, its bucket index and bounding box, and the wall aliases.
#include <gtest/gtest.h>

#include "nav_fixture.h"

namespace corvel::testing {
namespace {

using nav::WallBox;
using nav::WallRect;

class WallListTest : public NavTest {};

std::vector<std::pair<int, int>> bucket_keys() {
    std::vector<std::pair<int, int>> keys;
    for (const auto& [key, rects] : nav::build_wall_index()->index().buckets()) keys.push_back(key);
    return keys;
}

TEST_F(WallListTest, EmptyListHasNoBoxNoBucketsAndNoWalls) {
    EXPECT_EQ(nav::wall_bbox(), std::nullopt);
    EXPECT_EQ(nav::build_wall_index()->index().bucket_count(), 0u);
    for (auto [x, y] : {std::pair{0, 0}, {-1, -1}, {500, 500}}) EXPECT_FALSE(nav::is_wall(x, y));
}

TEST_F(WallListTest, OneRectangleIsListedInEveryBucketItTouches) {
    nav::walls().append({10, 40, 5, 5});
    EXPECT_EQ(bucket_keys(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(nav::wall_bbox(), (WallBox{10, 40, 5, 5}));
    EXPECT_TRUE(nav::is_wall(40, 5));
    EXPECT_FALSE(nav::is_wall(41, 5));
}

TEST_F(WallListTest, BucketEdgesAndNegativeCoordinates) {
    struct Case {
        WallRect rect;
        std::vector<std::pair<int, int>> buckets;
        std::vector<std::pair<int, int>> walls;
        std::vector<std::pair<int, int>> open;
    };
    const Case cases[] = {
        {{31, 32, 0, 0}, {{0, 0}, {1, 0}}, {{31, 0}, {32, 0}}, {{30, 0}, {33, 0}}},
        {{-5, -1, 0, 0}, {{-1, 0}}, {{-1, 0}, {-5, 0}}, {{0, 0}, {-6, 0}}},
        {{-33, -32, -1, -1}, {{-2, -1}, {-1, -1}}, {{-33, -1}, {-32, -1}}, {{-31, -1}, {-32, 0}}},
        {{0, 0, 31, 32}, {{0, 0}, {0, 1}}, {{0, 31}, {0, 32}}, {{0, 30}, {0, 33}}},
    };
    for (const auto& c : cases) {
        nav::walls().clear();
        nav::walls().append(c.rect);
        EXPECT_EQ(bucket_keys(), c.buckets) << c.rect;
        for (auto [x, y] : c.walls) EXPECT_TRUE(nav::is_wall(x, y)) << c.rect << " at " << x << "," << y;
        for (auto [x, y] : c.open) EXPECT_FALSE(nav::is_wall(x, y)) << c.rect << " at " << x << "," << y;
    }
}

TEST_F(WallListTest, EveryChangeDropsTheIndexAndTheNextQueryRebuildsIt) {
    nav::walls().append({10, 20, 10, 20});
    EXPECT_EQ(nav::wall_bbox(), (WallBox{10, 20, 10, 20}));
    nav::walls().append({900, 905, -50, -40});  // far outside the old box
    EXPECT_FALSE(nav::walls().snapshot()->index_built());
    EXPECT_EQ(nav::wall_bbox(), (WallBox{10, 905, -50, 20}));
    EXPECT_TRUE(nav::is_wall(903, -45));
    nav::walls().extend({{1, 1, 1, 1}, {2, 2, 2, 2}});
    EXPECT_EQ(nav::wall_bbox(), (WallBox{1, 905, -50, 20}));
    nav::walls().remove({900, 905, -50, -40});
    EXPECT_FALSE(nav::is_wall(903, -45));
    nav::walls().clear();
    EXPECT_EQ(nav::wall_bbox(), std::nullopt);
}

TEST_F(WallListTest, InvalidateKeepsTheRectanglesAndForcesARebuild) {
    nav::walls().append({3, 4, 3, 4});
    nav::build_wall_index();
    ASSERT_TRUE(nav::walls().snapshot()->index_built());
    nav::invalidate_wall_index();
    EXPECT_FALSE(nav::walls().snapshot()->index_built());
    EXPECT_EQ(walls(), (std::vector<WallRect>{{3, 4, 3, 4}}));
    EXPECT_TRUE(nav::is_wall(4, 4));
}

TEST_F(WallListTest, RemoveTakesTheFirstEqualRectangleAndFailsForAnAbsentOne) {
    nav::walls().extend({{1, 1, 1, 1}, {2, 2, 2, 2}, {1, 1, 1, 1}});
    nav::walls().remove({1, 1, 1, 1});
    EXPECT_EQ(walls(), (std::vector<WallRect>{{2, 2, 2, 2}, {1, 1, 1, 1}}));
    EXPECT_THROW(nav::walls().remove({9, 9, 9, 9}), ValueError);
    EXPECT_EQ(walls().size(), 2u);
}

TEST_F(WallListTest, DuplicatesAreListedTwiceInTheirBucket) {
    nav::walls().extend({{1, 2, 1, 2}, {1, 2, 1, 2}});
    EXPECT_EQ(nav::build_wall_index()->index().bucket(0, 0).size(), 2u);
}

TEST_F(WallListTest, AFailedCompoundEditChangesNothing) {
    nav::walls().append({5, 5, 5, 5});
    EXPECT_THROW(nav::walls().update([](std::vector<WallRect>& v) {
        v.clear();
        throw ValueError("midway");
    }),
                 ValueError);
    EXPECT_EQ(walls(), (std::vector<WallRect>{{5, 5, 5, 5}}));
}

TEST_F(WallListTest, AHugeRectangleAnswersLikeAnyOtherWithoutFillingBuckets) {
    nav::walls().extend({{-1'000'000'000, 1'000'000'000, 0, 3}, {10, 10, 50, 50}});
    auto set = nav::build_wall_index();
    EXPECT_LT(set->index().bucket_count(), 10u);
    EXPECT_TRUE(nav::is_wall(500'000'000, 2));
    EXPECT_TRUE(nav::is_wall(-999'999'999, 0));
    EXPECT_FALSE(nav::is_wall(0, 4));
    EXPECT_TRUE(nav::is_wall(10, 50));
    EXPECT_EQ(nav::wall_bbox(), (WallBox{-1'000'000'000, 1'000'000'000, 0, 50}));
}

TEST_F(WallListTest, ReversedEndsCoverNothingButStillWidenTheBox) {
    nav::walls().append({6, 3, 2, 2});
    EXPECT_FALSE(nav::is_wall(4, 2));
    EXPECT_EQ(nav::wall_bbox(), (WallBox{6, 3, 2, 2}));
}

TEST_F(WallListTest, AliasIsStoredUnderTheTrimmedLowerCasedNameAndAnnounced) {
    nav::declare_wall_alias("  Old Mine ", "7 old mine");
    EXPECT_EQ(nav::wall_alias_for("OLD MINE"), "7 old mine");
    EXPECT_EQ(console_.text(), "[navigation] wall alias: map '  Old Mine ' -> file '7 old mine'\n");
    console_.clear();
    nav::declare_wall_alias("old mine", "Miner's Rest");
    EXPECT_EQ(nav::wall_alias_for("old mine"), "Miner's Rest");
    EXPECT_EQ(console_.text(), "[navigation] wall alias: map 'old mine' -> file \"Miner's Rest\"\n");
    EXPECT_EQ(nav::wall_aliases().size(), 1u);
}

}  // namespace
}  // namespace corvel::testing
