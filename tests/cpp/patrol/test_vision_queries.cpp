// The combat queries and the NPC tile: unknown against nothing there, radii and push bounds in world
// units, the reused nearest answer, and the flee tile handed to validation.
#include <cmath>
#include <limits>

#include "patrol/vision_npc.h"
#include "vision_fixture.h"

namespace corvel::testing {
namespace {

class VisionQueryTest : public VisionTest {};

constexpr double INF = std::numeric_limits<double>::infinity();

TEST_F(VisionQueryTest, WithoutAPositionOrASnapshotEveryQueryIsUnknown) {
    reply = mobsnap_reply(100000, 100000, {{-1, 8, 50, 101000, 100000, "Bog Rat"}});
    place(0, 0);
    EXPECT_EQ(pt::nearest_mob_dist(), std::nullopt);
    EXPECT_EQ(pt::mobs_within(), std::nullopt);
    EXPECT_EQ(pt::retreat_tile(), std::nullopt);
    EXPECT_EQ(pt::npc_tile_by_name("Bog"), std::nullopt);
    place(100, 100);
    pt::reset_snap_cache();
    pt::reset_nearest_cache();
    reply = "NOWIN";
    EXPECT_EQ(pt::nearest_mob_dist(), std::nullopt);
    EXPECT_EQ(pt::mobs_within(), std::nullopt);
    EXPECT_EQ(pt::retreat_tile(), std::nullopt);
}

TEST_F(VisionQueryTest, NoMonsterInViewIsInfinityAndZeroNotUnknown) {
    in_view({{5, 8, 50, 101000, 100000, "Rex belongs to Wren"}, {-9, 0, 9000000, 101000, 100000, "Grocer"}});
    EXPECT_EQ(pt::nearest_mob_dist(), INF);
    EXPECT_EQ(pt::mobs_within(), 0);
    EXPECT_EQ(pt::retreat_tile(), std::nullopt);
}

TEST_F(VisionQueryTest, NearestCountsMonstersOfBothListsInTilesUnrounded) {
    in_view({{-1, 8, 50, 106000, 100000, "Bog Rat"}, {-2, 0, 50, 103000, 104000, "Marsh Wisp"}});
    EXPECT_EQ(pt::nearest_mob_dist(), 5.0);
    pt::reset_nearest_cache();
    in_view({{-1, 8, 50, 106000, 100000, "Bog Rat"}, {-2, 0, 50, 101500, 100000, "Marsh Wisp"}});
    clock_->advance(1.0);
    EXPECT_EQ(pt::nearest_mob_dist(), 1.5);
}

TEST_F(VisionQueryTest, TheNearestAnswerIsReusedForTheSecondCallersMaxAgeEvenWhenUnknown) {
    reply = "NOWIN";
    place(100, 100);
    EXPECT_EQ(pt::nearest_mob_dist(0.5), std::nullopt);
    reply = mobsnap_reply(100000, 100000, {{-1, 8, 50, 102000, 100000, "Bog Rat"}});
    clock_->advance(0.4);
    EXPECT_EQ(pt::nearest_mob_dist(0.5), std::nullopt) << "unknown is served like any answer";
    EXPECT_EQ(mobsnaps, 1);
    EXPECT_EQ(pt::nearest_mob_dist(0.3), 2.0) << "0.4 s is too old for this caller";
}

TEST_F(VisionQueryTest, ARadiusCountsAMonsterExactlyOnItInWorldUnits) {
    struct Case {
        long long dx, dy;
        long long count;
    } cases[] = {{8000, 0, 1}, {8000, 1, 0}, {0, -8000, 1}, {5000, 6000, 1}, {5657, 5657, 0}};
    for (const auto& c : cases) {
        pt::reset_snap_cache();
        in_view({{-1, 8, 50, 100000 + c.dx, 100000 + c.dy, "Bog Rat"}});
        EXPECT_EQ(pt::mobs_within(8.0), c.count) << c.dx << "," << c.dy;
    }
}

TEST_F(VisionQueryTest, MonstersPushTheRetreatOnlyBetweenATenthOfATileAndThirtyTiles) {
    struct Case {
        std::vector<Seen> seen;
        std::optional<TilePos> tile;
    } cases[] = {
        {{{-1, 8, 50, 105000, 100000, "Bog Rat"}}, TilePos{75, 100}},
        {{{-1, 8, 50, 130000, 100000, "Bog Rat"}}, TilePos{75, 100}},
        {{{-1, 8, 50, 130001, 100000, "Bog Rat"}}, std::nullopt},
        {{{-1, 8, 50, 100050, 100000, "Bog Rat"}}, std::nullopt},
        {{{-1, 8, 50, 105000, 100000, "Bog Rat"}, {-2, 8, 50, 95000, 100000, "Bog Rat"}}, std::nullopt},
        {{{-1, 8, 50, 100000, 96000, "Bog Rat"}}, TilePos{100, 125}},
    };
    for (const auto& c : cases) {
        pt::reset_snap_cache();
        in_view(c.seen);
        EXPECT_EQ(pt::retreat_tile(25), c.tile) << c.seen.size() << " " << c.seen[0].wx;
    }
}

TEST_F(VisionQueryTest, TheRetreatLandsBesideAWallRatherThanOnIt) {
    nav::walls().append({75, 75, 100, 100});
    in_view({{-1, 8, 50, 105000, 100000, "Bog Rat"}});
    EXPECT_EQ(pt::retreat_tile(25), (TilePos{74, 99}));
}

TEST_F(VisionQueryTest, AllThreeQueriesShareOneSnapshotRead) {
    in_view({{-1, 8, 50, 105000, 100000, "Bog Rat"}});
    pt::nearest_mob_dist();
    pt::mobs_within();
    pt::retreat_tile();
    EXPECT_EQ(mobsnaps, 1);
}

class NpcTileTest : public VisionTest {};

TEST_F(NpcTileTest, TheNearestOtherWhoseNameHoldsTheTextIsProjectedFromTheCharactersTile) {
    place(200, 150);
    reply = mobsnap_reply(50000, 60000,
                          {{-1, 8, 50, 50000, 60000, "Storehouse Keeper"},            // a monster entry: never searched
                           {9, 0, 9000000, 58000, 60000, "Old Storehouse Keeper "},   // 8 tiles
                           {10, 0, 9000000, 52500, 58500, " storehouse KEEPER"},      // 2.9 tiles
                           {11, 0, 9000000, 47500, 61500, "storehouse keeper"}});     // 2.9 tiles, later
    EXPECT_EQ(pt::npc_tile_by_name("  Storehouse keeper "), (TilePos{202, 148}));
    EXPECT_EQ(purposes, std::vector<std::string>{"npcfind"});
    EXPECT_EQ(pt::npc_tile_by_name("Pharmacist"), std::nullopt);
    EXPECT_EQ(pt::npc_tile_by_name("   "), std::nullopt);
    EXPECT_EQ(mobsnaps, 1) << "a blank name asks for no snapshot; the others share the 20 s cache";
}

TEST_F(NpcTileTest, ACachedSnapshotProjectsFromTheTileItWasReadAtAfterTheCharacterWalkedOn) {
    place(57, 87);   // just in through the city's gate
    reply = mobsnap_reply(57000, 87000, {{12, 0, 9000000, 64000, 45000, "Potion Merchant Magnus"}});
    EXPECT_EQ(pt::npc_tile_by_name("Potion Merchant Magnus"), (TilePos{64, 45}));
    place(59, 46);   // walked to the storehouse: the 20 s old snapshot still serves
    EXPECT_EQ(pt::npc_tile_by_name("Potion Merchant Magnus"), (TilePos{64, 45}));
    EXPECT_EQ(mobsnaps, 1);
}

TEST_F(NpcTileTest, AnExpectedTileWithABoundRefusesATileFartherOnEitherAxis) {
    place(100, 100);
    struct Case {
        long long wx, wy;
        std::optional<TilePos> expect;
        std::optional<double> max_off;
        std::optional<TilePos> tile;
    } cases[] = {
        {115000, 90000, TilePos{100, 100}, 15, TilePos{115, 90}},
        {116000, 100000, TilePos{100, 100}, 15, std::nullopt},
        {116000, 100000, TilePos{100, 100}, std::nullopt, TilePos{116, 100}},
        {116000, 100000, std::nullopt, 15, TilePos{116, 100}},
    };
    for (const auto& c : cases) {
        pt::reset_snap_cache();
        reply = mobsnap_reply(100000, 100000, {{9, 0, 9000000, c.wx, c.wy, "Grocer"}});
        EXPECT_EQ(pt::npc_tile_by_name("grocer", c.expect, c.max_off), c.tile) << c.wx << "," << c.wy;
    }
}

}  // namespace
}  // namespace corvel::testing
