// Who stands on a refused tile (the tile arithmetic, the order of the groups, no snapshot) and the
// pin count that sends the character to fight out: window, radius, cooldown.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../base/seams.h"
#include "base/clock.h"
#include "navigation/creature_pin.h"
#include "navigation/hooks.h"
#include "navigation/walk_state.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {

namespace nav = corvel::navigation;

namespace {

wire::EntitySnapshot snapshot_at_10000() {
    wire::EntitySnapshot s;
    s.self = {10000, 10000};
    return s;
}

}  // namespace

TEST(CreatureOnTile, TilesAreTheRoundedWholeSumHalvesToEven) {
    struct Case {
        long long wx;
        int tile_x;
    } cases[] = {{12500, 12}, {11500, 12}, {10499, 10}, {10500, 10}, {9500, 10}, {13000, 13}};
    for (const auto& c : cases) {
        auto s = snapshot_at_10000();
        s.mobs.push_back({.id = 1, .hp = 5, .wx = c.wx, .wy = 10000, .name = "Bog Rat"});
        EXPECT_EQ(nav::who_is_standing_in(s, {10, 10}, c.tile_x, 10), "a monster (Bog Rat)") << c.wx;
        EXPECT_EQ(nav::who_is_standing_in(s, {10, 10}, c.tile_x + 1, 10), "") << c.wx;
    }
}

TEST(CreatureOnTile, MonstersFirstThenOthersThenChestsAndAMissingNameIsAQuestionMark) {
    auto s = snapshot_at_10000();
    s.chests.push_back({.id = 7, .wx = 11000, .wy = 10000, .name = "Chest", .f = 0});
    s.others.push_back({.id = 8, .f = 0, .hp = 1, .wx = 11000, .wy = 10000, .name = "Tam"});
    s.others.push_back({.id = 9, .f = 0, .hp = 1, .wx = 10000, .wy = 11000, .name = "Wren"});
    s.chests.push_back({.id = 10, .wx = 9000, .wy = 10000, .name = "", .f = 0});
    EXPECT_EQ(nav::who_is_standing_in(s, {10, 10}, 11, 10), "someone (Tam)");
    EXPECT_EQ(nav::who_is_standing_in(s, {10, 10}, 10, 11), "someone (Wren)");
    EXPECT_EQ(nav::who_is_standing_in(s, {10, 10}, 9, 10), "a chest (?)");
    s.mobs.push_back({.id = 2, .hp = 5, .wx = 11000, .wy = 10000, .name = ""});
    EXPECT_EQ(nav::who_is_standing_in(s, {10, 10}, 11, 10), "a monster (?)");
    EXPECT_EQ(nav::who_is_standing_in(s, {0, 0}, 11, 10), "") << "no tile heard yet: cannot tell";
}

TEST(CreatureOnTile, AGameNameGoesIntoTheLogLineEscaped) {
    auto s = snapshot_at_10000();
    s.mobs.push_back({.id = 2, .hp = 5, .wx = 11000, .wy = 10000, .name = "Bog\r\nRat\x1b[0m"});
    EXPECT_EQ(nav::who_is_standing_in(s, {10, 10}, 11, 10), "a monster (Bog\\r\\nRat\\x1b[0m)");
}

TEST(CreatureOnTile, AsksTheCacheWithoutWaitingAndNoSnapshotMeansNobody) {
    Seams seams;
    shared_state::position().x = 10;
    shared_state::position().y = 10;
    std::vector<std::pair<double, bool>> asked;
    std::shared_ptr<wire::EntitySnapshot> answer;
    seams.install(nav::snap_cached_hook(), [&](double age, bool block, std::string_view) {
        asked.emplace_back(age, block);
        return answer;
    });
    EXPECT_EQ(nav::who_is_standing_at(11, 10), "");
    answer = std::make_shared<wire::EntitySnapshot>(snapshot_at_10000());
    answer->mobs.push_back({.id = 1, .hp = 5, .wx = 11000, .wy = 10000, .name = "Bog Rat"});
    EXPECT_EQ(nav::who_is_standing_at(11, 10), "a monster (Bog Rat)");
    seams.install(nav::snap_cached_hook(),
                  [](double, bool, std::string_view) -> std::shared_ptr<wire::EntitySnapshot> { throw std::runtime_error("agent gone"); });
    EXPECT_EQ(nav::who_is_standing_at(11, 10), "") << "a cache that fails is no answer, not an error";
    EXPECT_EQ(asked, (std::vector<std::pair<double, bool>>{{2.0, false}, {2.0, false}}));
    seams.restore_all();
    shared_state::position().x = 0;
    shared_state::position().y = 0;
}

TEST(CreaturePin, FourCreatureRefusalsNearOnePlaceWithinTheWindowArmCombatOncePerCooldown) {
    struct Step {
        double at;  // seconds after the start
        TilePos tile;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int fights;
    } cases[] = {
        {"four 10 s apart", {{0, {10, 10}}, {10, {11, 10}}, {20, {10, 11}}, {30, {11, 11}}}, 1},
        {"four 16 s apart: the first has fallen out", {{0, {10, 10}}, {16, {10, 10}}, {32, {10, 10}}, {48, {10, 10}}}, 0},
        {"exactly 45 s old still counts", {{0, {10, 10}}, {15, {10, 10}}, {30, {10, 10}}, {45, {10, 10}}}, 1},
        {"three tiles away restarts the count",
         {{0, {10, 10}}, {1, {10, 10}}, {2, {10, 10}}, {3, {12, 11}}, {4, {12, 11}}},
         0},
        {"inside the cooldown nothing fires; after it the count fires again",
         {{0, {10, 10}}, {1, {10, 10}}, {2, {10, 10}}, {3, {10, 10}},            // fire at 3
          {100, {10, 10}}, {101, {10, 10}}, {102, {10, 10}}, {103, {10, 10}},    // cooling down
          {122, {10, 10}}, {124, {10, 10}}},                                      // 123 s past the fire
         2},
    };
    for (const auto& c : cases) {
        clock::ScopedManualClock clk;
        Seams seams;
        int fights = 0;
        seams.install(nav::enable_single_target_attack_hook(), [&] { ++fights; });
        nav::walk_state() = nav::WalkState{};
        const double t0 = clk->now();
        for (const auto& s : c.steps) {
            clk->set(t0 + s.at);
            nav::note_mob_block(s.tile.x, s.tile.y);
        }
        EXPECT_EQ(fights, c.fights) << c.what;
        seams.restore_all();
    }
    nav::walk_state() = nav::WalkState{};
}

TEST(CreaturePin, ACooldownKeepsTheCountSoTheFirstRefusalAfterItFires) {
    clock::ScopedManualClock clk;
    Seams seams;
    int fights = 0;
    seams.install(nav::enable_single_target_attack_hook(), [&] { ++fights; });
    nav::walk_state() = nav::WalkState{};
    const double t0 = clk->now();
    for (int i = 0; i < 4; ++i) {
        clk->set(t0 + i);
        nav::note_mob_block(10, 10);
    }
    ASSERT_EQ(fights, 1);
    EXPECT_TRUE(nav::walk_state().mob_pin_hits.empty());
    for (int i = 0; i < 4; ++i) {
        clk->set(t0 + 100 + i);
        nav::note_mob_block(10, 10);
    }
    EXPECT_EQ(fights, 1);
    EXPECT_EQ(nav::walk_state().mob_pin_hits.size(), 4u) << "cooling down empties nothing";
    clk->set(t0 + 3 + 121.0);
    nav::note_mob_block(10, 10);
    EXPECT_EQ(fights, 2) << "past the cooldown, with 5 refusals in the window";
    EXPECT_TRUE(nav::walk_state().mob_pin_hits.empty());
    EXPECT_FALSE(nav::walk_state().mob_pin_anchor.has_value());
    seams.restore_all();
    nav::walk_state() = nav::WalkState{};
}

}  // namespace corvel::testing
