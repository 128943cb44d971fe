// One picker pass: the frame's early exits, what one snapshot feeds (spawn clock, boss watch, pet
// HP, density line, chests), the refusal rules with the grab radius, and the walkable choice.
#include "hunt_fixture.h"
#include "patrol/hazard_zones.h"

namespace corvel::testing {
namespace {

class PickerPassTest : public HuntTest {
protected:
    void SetUp() override {
        HuntTest::SetUp();
        clock_->advance(100.0);
    }
    std::optional<TilePos> pass(const std::vector<Seen>& seen, std::string_view region = "Reed Marsh") {
        in_view(seen);
        pt::reset_snap_cache();
        return pt::hunt_nearest_tile(region);
    }
    bool logged(std::string_view part) {
        for (const auto& l : console_lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(PickerPassTest, ThePetIsFoundAmongTheMonstersAndTheOthers) {
    struct Case {
        std::vector<Seen> seen;
        std::optional<long long> hp;
    } cases[] = {
        {{{7, 8, 350, 101000, 100000, "Rex belongs to Wren"}}, 350},  // pets come with the monster code
        {{{7, 0, 420, 101000, 100000, "Rex Belongs To WREN"}}, 420},
        {{{7, 0, -1, 101000, 100000, "Rex belongs to Wren"}, {8, 0, 90, 101000, 100000, "Ivy belongs to Wren"}},
         std::nullopt},  // the first one decides, even without a usable HP
        {{{7, 0, 90, 101000, 100000, "Rex belongs to Ash"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        in_view(c.seen);
        pt::reset_snap_cache();
        const auto snap = pt::snap_cached(0.0);
        ASSERT_TRUE(snap);
        EXPECT_EQ(pt::pet_hp_in_view(*snap, " wren "), c.hp) << c.seen[0].name;
        EXPECT_EQ(pt::pet_hp_in_view(*snap, ""), std::nullopt);
    }
}

TEST_F(PickerPassTest, TheDensityLineQuotesEveryName) {
    const auto a = mob_at(5, 0), b = mob_at(9, 0, "Marsh Wisp"), c = mob_at(0, 7.4), d = mob_at(3, 3, "Fake\n[hunt] line");
    const pt::Frame f{100, 100, 100000, 100000};
    EXPECT_EQ(pt::density_line({b, a, c, d}, f),
              "density at (100,100): 4 mobs \u2014 'Bog Rat' x2, 'Marsh Wisp' x1, 'Fake\\n[hunt] line' x1; nearest 4t");
}

TEST_F(PickerPassTest, AnUnusablePositionAnswersNoneClearsTheChestAndSaysWhy) {
    place(100, 100);
    reply = mobsnap_reply(100000, 100000, {{-1, 8, 50, 105000, 100000, "Bog Rat"}}) + "\x01" "E\x02" "12\x02" "3\x02" "1\x02" "101000\x02" "100000\x02" "Old Chest";
    pt::reset_snap_cache();
    ASSERT_TRUE(pt::hunt_nearest_tile("Reed Marsh"));
    ASSERT_TRUE(pt::last_chest_tile()) << "a chest in view is pending";
    place(0, 100);
    pt::reset_snap_cache();
    EXPECT_EQ(pt::hunt_nearest_tile("Reed Marsh"), std::nullopt);
    EXPECT_FALSE(pt::last_chest_tile());
    EXPECT_TRUE(logged("[hunt]  mob-vision skipped: position not usable yet (tile 0,100 / world 100000,100000)"));
}

TEST_F(PickerPassTest, NoSnapshotWithTheLinkUpTriesNoReattachAndNamesTheRefusal) {
    auto attached = agentlink::is_attached_hook().install([] { return true; });
    int attaches = 0;
    auto attach = agentlink::attach_enumerate_only_hook().install([&] { return ++attaches, true; });
    gate_open = false;
    place(100, 100);
    EXPECT_EQ(pt::hunt_nearest_tile("Reed Marsh"), std::nullopt);
    EXPECT_EQ(attaches, 0);
    EXPECT_TRUE(logged("[hunt]  no mob vision \u2014 ")) << console_.text();
}

TEST_F(PickerPassTest, NoSnapshotWithTheLinkDownReattachesAtMostOnceAMinute) {
    auto attached = agentlink::is_attached_hook().install([] { return false; });
    int attaches = 0;
    auto attach = agentlink::attach_enumerate_only_hook().install([&] { return ++attaches, false; });
    gate_open = false;
    place(100, 100);
    pt::set_hunt_reattach_time(0.0);
    struct Step {
        double advance;
        int attaches;
    } steps[] = {{0, 1}, {30, 1}, {31, 2}};
    for (const auto& s : steps) {
        clock_->advance(s.advance);
        pt::reset_snap_cache();
        EXPECT_EQ(pt::hunt_nearest_tile("Reed Marsh"), std::nullopt);
        EXPECT_EQ(attaches, s.attaches) << s.advance;
    }
    EXPECT_TRUE(logged("[hunt]  mob-vision reader is DOWN and re-attach failed; retrying in 60s"));
}

TEST_F(PickerPassTest, OneSnapshotFeedsTheSpawnClockAndTheBossWatchAlsoInADrought) {
    std::vector<std::pair<std::size_t, std::string>> observed;
    auto spawn = pt::respawn_observe_hook().install(
        [&](const std::vector<pt::MonsterView>& mobs, double, double, double, double, double, std::string_view region) {
            observed.emplace_back(mobs.size(), std::string(region));
        });
    std::vector<std::size_t> checked;
    auto boss = pt::boss_check_entities_hook().install(
        [&](const std::vector<pt::MonsterView>& mobs, const wire::EntitySnapshot& snap, double) {
            checked.push_back(mobs.size() + snap.others.size() + snap.chests.size());
        });
    EXPECT_EQ(pass({{5, 0, 50, 101000, 100000, "Grocer"}}), std::nullopt);
    EXPECT_TRUE(logged("[hunt]  0 monsters in vision here \u2014 relocating"));
    pass({{-1, 8, 50, 105000, 100000, "Bog Rat"}, {-2, 0, 50, 103000, 104000, "Reed Toad"}});
    ASSERT_EQ(observed.size(), 2u);
    EXPECT_EQ(observed[0], (std::pair<std::size_t, std::string>{0, "Reed Marsh"}));
    EXPECT_EQ(observed[1].first, 2u) << "a class-0 monster counts";
    EXPECT_EQ(checked, (std::vector<std::size_t>{1, 3})) << "the class-0 monster is in the list twice";
}

TEST_F(PickerPassTest, WithinTheGrabRadiusOnlyTheIgnoreListAndTheBossRefuse) {
    config::set("hunt_grab_within", std::string("6"));
    pt::hunt_skip_id(-1);
    pt::hunt_skip_id(-2);
    EXPECT_EQ(pass({{-1, 8, 50, 105000, 100000, "Bog Rat"}, {-2, 8, 50, 130000, 100000, "Marsh Wisp"}}),
              (TilePos{105, 100}));
    EXPECT_EQ(pt::hunt_last_id(), "-1") << "banned but within reach";
    config::set("hunt_grab_within", std::string("0"));
    EXPECT_EQ(pass({{-1, 8, 50, 105000, 100000, "Bog Rat"}, {-3, 8, 50, 130000, 100000, "Marsh Wisp"}}),
              (TilePos{130, 100}));
    pt::set_hunt_state(pt::HuntState{true, std::nullopt, {"wisp"}});
    EXPECT_EQ(pass({{-3, 8, 50, 130000, 100000, "Marsh Wisp"}}), std::nullopt);
    EXPECT_TRUE(logged("[hunt]  1 visible but none huntable; FARTHEST ~30 tiles = vision range"));
}

// A monster inside an armed zone, or within its pad, is never the target, however near: the walk to
// it would set the escape off.
TEST_F(PickerPassTest, AMonsterInsideAnArmedZoneIsNeverTheTarget) {
    pt::publish_zones(std::make_shared<const std::vector<TileRect>>(std::vector<TileRect>{{110, 112, 98, 102}}));
    const auto tile = pass({{-1, 8, 50, 106000, 100000, "Bog Rat"}, {-2, 8, 50, 100000, 111000, "Marsh Wisp"}});
    pt::publish_zones(std::make_shared<const std::vector<TileRect>>());
    EXPECT_EQ(tile, (TilePos{100, 111}));
    const auto pick = pt::hunt_last_pick();
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->name, "Marsh Wisp");
}

TEST_F(PickerPassTest, TheWalkableTargetWinsOverTheNearerOneBehindAWall) {
    nav::walls().append({103, 103, 90, 110});  // between the character and the rat 6 tiles east
    const auto tile = pass({{-1, 8, 50, 106000, 100000, "Bog Rat"}, {-2, 8, 50, 100000, 111000, "Marsh Wisp"}});
    EXPECT_EQ(tile, (TilePos{100, 111}));
    const auto pick = pt::hunt_last_pick();
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->id, "-2");
    EXPECT_EQ(pick->name, "Marsh Wisp");
    EXPECT_EQ(pick->tile, (TilePos{100, 111}));
    EXPECT_DOUBLE_EQ(pick->d, 11.0);
    const auto ledger = pt::hunt_ledger();
    ASSERT_TRUE(ledger.open);
    EXPECT_EQ(ledger.open->id, "-2");
    EXPECT_EQ(ledger.open->tiles, 11);
}

TEST_F(PickerPassTest, APassThatAnswersNoneKeepsTheLastPick) {
    pass({{-1, 8, 50, 105000, 100000, "Bog Rat"}});
    ASSERT_EQ(pt::hunt_last_id(), "-1");
    pass({});
    EXPECT_EQ(pt::hunt_last_id(), "-1");
    ASSERT_TRUE(pt::hunt_last_pick());
    EXPECT_EQ(pt::hunt_last_pick()->tile, (TilePos{105, 100}));
}

}  // namespace
}  // namespace corvel::testing
