// Live walls: merging tiles into rectangles, laying confident tiles on the wall list, clearing walked
// tiles, re-applying after a load; and the learned ground that seeds the wall loader.
#include <gtest/gtest.h>

#include "recorder_fixture.h"

namespace corvel::testing {
namespace {

using nav::WallRect;

class LiveWallTest : public RecorderTest {
protected:
    // A learn file whose blocked counts make confident walls.
    void marsh_with_counts() {
        learn_file_holds("Marsh", R"({"walkable":[[7,7]],"exits":[[8,8]],
            "blocked":[[1,1,2],[2,1,2],[1,2,2],[2,2,2],[5,5,1],[7,7,5],[8,8,5],[20,20,3]]})");
        write("Marsh.wall", "0-40 0\n30 30\n");
    }
};

TEST_F(LiveWallTest, MergeRects) {
    struct Case {
        std::vector<nav::TilePos> tiles;
        std::vector<WallRect> rects;
    } cases[] = {
        {{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}, {{0, 2, 0, 0}, {0, 1, 1, 1}}},
        {{{0, 1}, {1, 0}, {1, 1}}, {{0, 1, 1, 1}, {1, 1, 0, 0}}},
        {{{5, 5}, {6, 5}, {5, 6}, {6, 6}}, {{5, 6, 5, 6}}},
        {{{3, 1}, {3, 2}, {3, 3}}, {{3, 3, 1, 3}}},
        {{}, {}},
        {{{4, 4}, {4, 4}}, {{4, 4, 4, 4}}},
        {{{-2, -1}, {-1, -1}}, {{-2, -1, -1, -1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nav::merge_rects(c.tiles), c.rects);
        auto reversed = c.tiles;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(nav::merge_rects(reversed), c.rects) << "the result depends only on the set";
    }
}

TEST_F(LiveWallTest, EnablingLiveLaysOnlyConfidentTilesAndOnce) {
    marsh_with_counts();
    nav::load_mapwall("Marsh");
    on_map("Marsh");
    wr::enable_wall_recording("Marsh");
    // Counted 1 is not applied; 5 but walked, or an exit, is not applied.
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 40, 0, 0}, {30, 30, 30, 30}, {1, 2, 1, 2}, {20, 20, 20, 20}}));
    wr::detail::apply_live("Marsh");
    EXPECT_EQ(walls().size(), 4u) << "rectangles the list holds are skipped";

    config::set("wall_recorder_promote", std::string("3"));
    nav::load_mapwall("Marsh");
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 40, 0, 0}, {30, 30, 30, 30}, {20, 20, 20, 20}}))
        << "the threshold is read afresh";
}

TEST_F(LiveWallTest, NotLiveAppliesClearsAndReappliesNothing) {
    marsh_with_counts();
    write("Marsh.wall", "0-40 0\n30 30\n3 3\n");
    nav::load_mapwall("Marsh");
    on_map("Marsh");
    wr::enable_wall_recording("Marsh", false);
    nav::load_mapwall("Marsh");
    wr::record_walkable(3, 3);
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 40, 0, 0}, {30, 30, 30, 30}, {3, 3, 3, 3}}));
}

TEST_F(LiveWallTest, StandingOnAWallTakesItOutOfTheModel) {
    marsh_with_counts();
    nav::load_mapwall("Marsh");
    on_map("Marsh");
    wr::enable_wall_recording("Marsh");
    // A single-tile live wall: removed. A single-tile wall from the wall file: removed too.
    wr::record_walkable(20, 20);
    wr::record_walkable(30, 30);
    EXPECT_EQ(walls(), (std::vector<WallRect>{{0, 40, 0, 0}, {1, 2, 1, 2}}));
    EXPECT_FALSE(record_of("Marsh").blocked.count({20, 20}));
    // Part of a merged rectangle: the rectangle stays, the tile is proven walkable instead.
    wr::record_walkable(1, 1);
    EXPECT_TRUE(nav::walls().contains({1, 2, 1, 2}));
    EXPECT_FALSE(nav::is_wall(1, 1));
    EXPECT_TRUE(nav::is_wall(2, 1));
    wr::record_walkable(5, 0);  // a tile of the wall file's long row
    EXPECT_FALSE(nav::is_wall(5, 0));
    EXPECT_TRUE(nav::is_wall(6, 0));
}

TEST_F(LiveWallTest, ALoadOfThePinnedRegionReappliesByExactNameIgnoringCase) {
    marsh_with_counts();
    for (const char* file : {"1200 Marsh.wall", "MARSH.wall", " Marsh.wall"}) write(file, "0-40 0\n");
    nav::declare_wall_alias("the marsh", "Marsh");
    on_map("Marsh");
    wr::enable_wall_recording("Marsh");
    struct Case {
        const char* name;
        bool reapplied;
    } cases[] = {{"MARSH", true}, {"Marsh", true}, {" Marsh", false}, {"the marsh", false}, {"1200 Marsh.wall", false}};
    for (const auto& c : cases) {
        nav::load_mapwall(c.name);
        EXPECT_EQ(nav::walls().contains({1, 2, 1, 2}), c.reapplied) << c.name;
    }
    wr::disable_wall_recording();
    nav::load_mapwall("Marsh");
    EXPECT_FALSE(nav::walls().contains({1, 2, 1, 2})) << "recording off: a load does not re-apply";
}

TEST_F(LiveWallTest, AMapChangeThatPinsLaysTheNewRegionsWalls) {
    marsh_with_counts();
    nav::load_mapwall("Marsh");
    wr::enable_wall_recording();
    wr::note_map_change("Town", "Marsh");
    EXPECT_TRUE(nav::walls().contains({1, 2, 1, 2}));
}

TEST_F(LiveWallTest, LearnedGroundSeedsTheWallLoader) {
    learn_file_holds("Reed Marsh", R"({"walkable":[[5,0],[9,9]]})");
    write("1200 Reed Marsh.wall", "0-40 0\n");
    nav::load_mapwall("1200 Reed Marsh.wall");
    EXPECT_FALSE(nav::is_wall(5, 0)) << "stood on in an earlier run: never a wall";
    EXPECT_TRUE(nav::is_wall(4, 0));
    EXPECT_EQ(wr::walkable_tiles("Reed Marsh"), tiles({{5, 0}, {9, 9}}));
}

}  // namespace
}  // namespace corvel::testing
