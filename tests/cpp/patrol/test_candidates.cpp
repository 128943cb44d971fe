// The hunt candidates of the walk hook and the picker's acceptance test: the frame, the refusal
// rules, the stable score order and the tile that validation gives.
#include "hunt_fixture.h"
#include "combat/hooks.h"

namespace corvel::testing {
namespace {

class CandidatesTest : public HuntTest {
protected:
    std::optional<pt::SpinView> view(const std::vector<Seen>& seen, long long wx = 100000, long long wy = 100000) {
        in_view(seen, wx, wy);
        pt::reset_snap_cache();
        snap_ = pt::snap_cached(0.0);
        if (!snap_) return std::nullopt;
        return pt::spin_candidates(*snap_);
    }
    static std::vector<std::string> names(const pt::SpinView& v) {
        std::vector<std::string> out;
        for (const auto& c : v.cands) out.emplace_back(c.name());
        return out;
    }
    std::shared_ptr<wire::EntitySnapshot> snap_;
};

TEST_F(CandidatesTest, AnUnusablePositionIsNoneAndAnEmptyViewIsAnEmptyList) {
    EXPECT_FALSE(view({{-1, 8, 50, 101000, 100000, "Bog Rat"}}, 0, 100000));
    auto v = view({});
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->cands.empty());
    EXPECT_EQ(v->px, 100);
    EXPECT_EQ(v->scale, 1000);
    place(0, 100);
    ASSERT_TRUE(snap_);
    EXPECT_FALSE(pt::spin_candidates(*snap_)) << "navigation knows no tile";
}

TEST_F(CandidatesTest, EachRefusalRuleDropsItsMonster) {
    pt::set_hunt_state(pt::HuntState{true, std::string("Reed Marsh"), {"guard"}});
    pt::hunt_skip_id(-3);
    pt::hunt_skip_name("Ash Crow");
    auto boss = combat::is_boss_hook().install([](std::string_view n) { return n == "Gorath"; });
    const auto v = view({{-1, 8, 50, 105000, 100000, "Bog Rat"},
                         {-2, 8, 50, 105000, 100000, "Vanguardsman"},  // "guard" inside the word
                         {-3, 8, 50, 105000, 100000, "Marsh Wisp"},
                         {-4, 8, 50, 105000, 100000, "Ash Crow"},
                         {-5, 8, 50, 105000, 100000, "Gorath"},
                         {7, 8, 50, 105000, 100000, "Rex belongs to Wren"},
                         {-6, 0, 50, 103000, 104000, "Reed Toad"}});  // a monster among the others
    ASSERT_TRUE(v);
    EXPECT_EQ(names(*v), (std::vector<std::string>{"Bog Rat", "Reed Toad"}));
    ASSERT_GE(v->cands.size(), 2u);
    EXPECT_DOUBLE_EQ(*v->cands[1].d, 5.0);
}

TEST_F(CandidatesTest, ABossTestThatFailsKeepsTheMonster) {
    auto boss = combat::is_boss_hook().install([](std::string_view) -> bool { throw std::runtime_error("no watch"); });
    const auto v = view({{-1, 8, 50, 105000, 100000, "Gorath"}});
    ASSERT_TRUE(v);
    EXPECT_EQ(names(*v), (std::vector<std::string>{"Gorath"}));
}

TEST_F(CandidatesTest, TheAcceptanceTestTakesTheBestScoredCandidateWhoseTileValidates) {
    const auto v = view({{-1, 8, 50, 105000, 100000, "Bog Rat"}, {-2, 8, 50, 100000, 120000, "Marsh Wisp"}});
    ASSERT_TRUE(v);
    auto pick = pt::spin_valid_candidate(*v);
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->c.name(), "Bog Rat");
    EXPECT_EQ(pick->tile, (TilePos{105, 100}));
    pt::spin_arm("relocate", std::nullopt, TileRect{0, 103, 0, 200});  // the leg's bounds leave the rat out
    pick = pt::spin_valid_candidate(*v);
    pt::spin_disarm();
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->c.name(), "Marsh Wisp");
    EXPECT_EQ(pick->tile, (TilePos{100, 120}));
    EXPECT_DOUBLE_EQ(pick->d, 20.0);
    pt::spin_arm("relocate", std::nullopt, TileRect{0, 99, 0, 200});
    EXPECT_FALSE(pt::spin_valid_candidate(*v)) << "no tile validates";
    pt::spin_disarm();
}

TEST_F(CandidatesTest, ProjectedHalfTilesRoundToTheEvenTile) {
    struct Case {
        long long wx;
        int tile_x;
    } cases[] = {{102500, 102}, {103500, 104}, {97500, 98}};
    for (const auto& c : cases) {
        const auto v = view({{-1, 8, 50, c.wx, 100000, "Bog Rat"}});
        ASSERT_TRUE(v);
        const auto pick = pt::spin_valid_candidate(*v);
        ASSERT_TRUE(pick);
        EXPECT_EQ(pick->tile.x, c.tile_x) << c.wx;
    }
}

TEST_F(CandidatesTest, TheLoneCapNeedsProvenKillGround) {
    // Without a heat map of 30 kills a lone far monster stays acceptable, whatever the cap.
    for (const char* cap : {"45", "0", "-1"}) {
        config::set("hunt_lone_cap", std::string(cap));
        const auto v = view({{-1, 8, 50, 146000, 100000, "Bog Rat"}});
        ASSERT_TRUE(v);
        EXPECT_TRUE(pt::spin_valid_candidate(*v)) << cap;
        EXPECT_FALSE(pt::lone_capped(v->cands, "Reed Marsh"));
    }
}

// enable_mob_hunt(None) leaves the hunt without a region: the walk hook then tags elite ground on the
// armed leg's map, the same map the picker was given, so both judge the same monster elite.
TEST_F(CandidatesTest, EliteGroundIsReadOnTheHuntsRegionElseTheArmedLegsMap) {
    write("index.json", R"({"by_name": {"reed marsh": 101}, "by_id": {"101": "101 Reed Marsh.wall"}})");
    write("spawn_zones.json", R"({"101": [{"type": "elite", "x1": 104, "x2": 106, "y1": 98, "y2": 102}]})");
    struct Case {
        std::optional<std::string> hunt_region, leg_region;
        bool elite;
    } cases[] = {
        {std::nullopt, "Reed Marsh", true},
        {"Reed Marsh", std::nullopt, true},
        {"Reed Marsh", "Old Quarry", true},  // the hunt's own region comes first, as for the picker
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        pt::set_hunt_state(pt::HuntState{true, c.hunt_region, {}});
        pt::spin_arm("relocate", std::nullopt, std::nullopt, c.leg_region);
        const auto v = view({{-1, 8, 50, 105000, 100000, "Bog Rat"}});
        pt::spin_disarm();
        ASSERT_TRUE(v);
        ASSERT_EQ(v->cands.size(), 1u);
        EXPECT_EQ(v->cands[0].elite, c.elite) << c.hunt_region.value_or("None") << " / " << c.leg_region.value_or("None");
    }
}

}  // namespace
}  // namespace corvel::testing
