// The NPC approach over scripted walks: where each attempt aims, when an arrival stands, when the
// game's fresh position overrules it, and when the other side of the NPC is tried.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/npc_approach.h"
#include "actions/npc_range.h"
#include "config/config.h"
#include "menu_fixture.h"
#include "navigation/position_reads.h"
#include "navigation/goposition.h"

namespace corvel::testing {

namespace ac = corvel::actions;

namespace {

class ApproachTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        seams_.install(navigation::goposition_hook(), [this](int x, int y, std::optional<double>, double) {
            walks_.push_back({x, y});
            // Each walk ends at the next scripted tile, or on its target when the script is done.
            TilePos end{x, y};
            if (!ends_.empty()) end = ends_.front(), ends_.pop_front();
            stand_at(end.x, end.y);
            return true;
        });
        seams_.install(navigation::get_position_fresh_hook(), [this](int, double) -> std::optional<TilePos> {
            ++fresh_reads_;
            if (fresh_.empty()) return std::nullopt;
            auto f = fresh_.front();
            fresh_.pop_front();
            return f;
        });
        seams_.install(ac::npc_tile_by_name_hook(),
                       [this](const std::string& name, std::optional<TilePos> expect, std::optional<int> max_off)
                           -> std::optional<TilePos> {
                           lookups_.push_back(name);
                           EXPECT_EQ(max_off, 60);
                           if (expect) expects_.push_back(*expect);
                           if (sightings_.empty()) return npc_;
                           auto s = sightings_.front();
                           sightings_.pop_front();
                           if (!s) throw std::runtime_error("snapshot gone");
                           return *s;
                       });
        seams_.install(ac::npc_tile_direct_hook(), [this](std::string_view name) -> std::optional<TilePos> {
            direct_lookups_.push_back(std::string(name));
            return direct_;
        });
        stand_at(100, 100);
    }
    void TearDown() override {
        shared_state::reset_position();
        MenuTest::TearDown();
    }
    void stand_at(int x, int y) {
        shared_state::position().x.store(x);
        shared_state::position().y.store(y);
    }

    std::vector<TilePos> walks_;
    std::deque<TilePos> ends_;
    std::deque<std::optional<TilePos>> fresh_;
    std::optional<TilePos> npc_;
    std::deque<std::optional<std::optional<TilePos>>> sightings_;  // an empty inner: the lookup fails
    std::vector<std::string> lookups_;
    std::optional<TilePos> direct_;  // the client's own snapshot
    std::vector<std::string> direct_lookups_;
    std::vector<TilePos> expects_;
    int fresh_reads_ = 0;
};

struct LimitCase {
    int tol;
    int walk_off;                  // |dx| + |dy| where the walk ends
    std::optional<int> fresh_off;  // where the game says the character is
    bool arrived;
};

class ApproachLimits : public ApproachTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ApproachLimits, TheWalkDistanceThenTheFreshPositionDecide) {
    const LimitCase& c = GetParam();
    // Every attempt ends the same way, so only the first verdict matters for a true result.
    for (int i = 0; i < 3; ++i) {
        ends_.push_back({200 + c.walk_off, 50});
        if (c.fresh_off) fresh_.push_back(TilePos{200 + *c.fresh_off, 50});
    }
    const bool arrived = ac::go_near(200, 50, "pharmacy", c.tol);
    EXPECT_EQ(arrived, c.arrived);
    if (c.arrived) {
        EXPECT_EQ(walks_.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ApproachLimits,
                         ::testing::Values(LimitCase{4, 4, std::nullopt, true}, LimitCase{4, 5, std::nullopt, false},
                                           LimitCase{4, 0, 12, true}, LimitCase{4, 0, 13, false},
                                           LimitCase{5, 0, 15, true}, LimitCase{5, 0, 16, false},
                                           LimitCase{0, 0, std::nullopt, true}, LimitCase{0, 1, std::nullopt, false}));

TEST_F(ApproachTest, TheSettingGivesTheToleranceFlooredAtOne) {
    config::set("npc_approach_tol", std::string("0"));
    ends_ = {{201, 50}};
    EXPECT_TRUE(ac::go_near(200, 50, "storage"));
    config::set("npc_approach_tol", std::string("2"));
    ends_ = {{203, 50}, {203, 50}};
    EXPECT_FALSE(ac::go_near(200, 50, "storage"));
}

struct SideCase {
    TilePos from;
    TilePos npc;
    TilePos target;
};

class ApproachSide : public ApproachTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(ApproachSide, TheWalkAimsBesideTheNpcOnTheCharactersSide) {
    stand_at(GetParam().from.x, GetParam().from.y);
    npc_ = GetParam().npc;
    EXPECT_TRUE(ac::go_near(150, 90, "grocer", 1, "Grocer Hilda"));
    ASSERT_FALSE(walks_.empty());
    EXPECT_EQ(walks_.front(), GetParam().target);
    ASSERT_FALSE(expects_.empty());
    EXPECT_EQ(expects_.front(), (TilePos{150, 90}));
}

INSTANTIATE_TEST_SUITE_P(Sides, ApproachSide,
                         ::testing::Values(SideCase{{160, 90}, {150, 90}, {151, 90}},
                                           SideCase{{140, 80}, {150, 90}, {149, 89}},
                                           SideCase{{150, 95}, {150, 90}, {150, 91}},
                                           SideCase{{150, 90}, {150, 90}, {150, 90}}));

TEST_F(ApproachTest, WithoutANameOrWithTheSettingOffTheCallersTileIsTheTarget) {
    npc_ = TilePos{150, 90};
    ends_ = {{170, 90}, {170, 90}};
    EXPECT_FALSE(ac::go_near(152, 90, "grocer", 1));
    EXPECT_TRUE(lookups_.empty());
    EXPECT_EQ(walks_.size(), 2u) << "a stall with nothing to look up ends after the stalled walk";
    ASSERT_FALSE(logged("restock").empty());
    EXPECT_EQ(logged("restock").back(), "never reached the grocer at (152,90) \u2014 stopped 18 tiles away");

    config::set("restock_npc_by_name", std::string("false"));
    walks_.clear();
    ends_ = {{170, 90}, {170, 90}};
    EXPECT_FALSE(ac::go_near(152, 90, "grocer", 1, "Grocer Hilda"));
    EXPECT_TRUE(lookups_.empty());
    EXPECT_EQ(walks_, (std::vector<TilePos>{{152, 90}, {152, 90}}));
}

TEST_F(ApproachTest, ShrinkingDistancesUseAllThreeWalksAndNoOtherSide) {
    npc_ = TilePos{150, 90};
    stand_at(175, 90);
    ends_ = {{171, 90}, {163, 90}, {158, 90}};  // 20, 12, then 7 tiles from (151, 90)
    EXPECT_FALSE(ac::go_near(150, 90, "pharmacy", 4, "Magnus"));
    EXPECT_EQ(walks_.size(), 3u);
    ASSERT_FALSE(logged("restock").empty());
    EXPECT_EQ(logged("restock").back(), "never reached the pharmacy at (150,90) \u2014 stopped 7 tiles away");
}

TEST_F(ApproachTest, AStalledWalkTriesTheNearestUntriedSide) {
    npc_ = TilePos{150, 90};
    stand_at(175, 90);
    // Two walks toward (151, 90) end 20 tiles off; the side walk ends 4 tiles off on both axes.
    ends_ = {{171, 90}, {171, 90}, {155, 93}};
    EXPECT_TRUE(ac::go_near(150, 90, "pharmacy", 4, "Magnus"));
    ASSERT_EQ(walks_.size(), 3u);
    EXPECT_EQ(walks_[2], (TilePos{151, 89})) << "(151, 89) and (151, 91) tie; the fixed order puts (+1, -1) first";
    const auto lines = logged("restock");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "pharmacy could not reach (151,90) \u2014 something is standing there; trying (151, 89) on the "
                        "other side of the NPC"),
              lines.end());
}

TEST_F(ApproachTest, RejectedArrivalsResetTheProgressRule) {
    for (int i = 0; i < 3; ++i) {
        ends_.push_back({201, 50});
        fresh_.push_back(TilePos{240, 50});
    }
    EXPECT_FALSE(ac::go_near(200, 50, "storage", 4, "Keeper"));
    EXPECT_EQ(walks_.size(), 3u) << "no other side after rejections";
    ASSERT_FALSE(speech_->spoken().empty());
    EXPECT_EQ(speech_->spoken().back(), "Wrong position for the storage. Walking again.");
    ASSERT_FALSE(logged("restock").empty());
    EXPECT_EQ(logged("restock").back(), "never reached the storage at (200,50) \u2014 stopped 1 tiles away");
}

TEST_F(ApproachTest, TheOtherSideNeedsASightingOnTheLastAttempt) {
    stand_at(175, 90);
    sightings_ = {std::optional<TilePos>{TilePos{150, 90}}, std::optional<TilePos>{}};  // then nothing in view
    ends_ = {{171, 90}, {171, 90}};
    EXPECT_FALSE(ac::go_near(150, 90, "pharmacy", 4, "Magnus"));
    ASSERT_EQ(walks_.size(), 2u);

    walks_.clear();
    sightings_ = {std::optional<TilePos>{TilePos{150, 90}}, std::nullopt};  // then the lookup fails
    ends_ = {{171, 90}, {171, 90}, {151, 89}};
    EXPECT_TRUE(ac::go_near(150, 90, "pharmacy", 4, "Magnus")) << "an error keeps the earlier sighting";
    ASSERT_EQ(walks_.size(), 3u);
    EXPECT_EQ(walks_[1], (TilePos{150, 90})) << "the failed lookup left the caller's tile as the target";
    EXPECT_EQ(walks_[2], (TilePos{151, 89}));
}

TEST_F(ApproachTest, AWalkThatEndsOnAnotherMapEndsTheApproach) {
    // The exit tile lies beside the farm's gate: the first walk steps on it and the game moves the
    // character to the city, 40 tiles from the farm's exit coordinates.
    shared_state::set_current_map("Old Quarry");
    stand_at(62, 10);
    seams_.install(navigation::goposition_hook(), [this](int x, int y, std::optional<double>, double) {
        walks_.push_back({x, y});
        shared_state::set_current_map("Brightwater");
        stand_at(57, 86);
        return false;
    });
    EXPECT_FALSE(ac::go_near(62, 2, "exit tile", 2));
    EXPECT_EQ(walks_, (std::vector<TilePos>{{62, 2}})) << "nothing walked on the new map";
    ASSERT_FALSE(logged("restock").empty());
    EXPECT_EQ(logged("restock").back(),
              "exit tile: the map changed under the walk (now 'Brightwater') \u2014 not walking on toward (62,2)");
    shared_state::set_current_map("");
}

TEST_F(ApproachTest, WhenMobVisionRefusesTheClientsSnapshotPlacesTheNpc) {
    // Right after a crossing mob vision answers nothing; the snapshot of the client sees the keeper.
    stand_at(175, 90);
    direct_ = TilePos{150, 90};
    EXPECT_TRUE(ac::go_near(150, 90, "storage", 4, "Keeper"));
    EXPECT_EQ(walks_, (std::vector<TilePos>{{151, 90}})) << "beside the keeper, not onto its tile";
    EXPECT_EQ(direct_lookups_, (std::vector<std::string>{"Keeper"}));

    walks_.clear();
    stand_at(175, 90);
    direct_ = TilePos{20, 90};  // someone of that name across the map is no sighting
    EXPECT_TRUE(ac::go_near(150, 90, "storage", 1, "Keeper"));
    EXPECT_EQ(walks_, (std::vector<TilePos>{{150, 90}})) << "the caller's tile";
}

TEST(NextApproach, TakesTheNearestUntriedNeighbourInTheFixedOrder) {
    EXPECT_EQ(ac::next_approach(10, 10, 20, 10, {{11, 10}}), (TilePos{11, 9}));
    EXPECT_EQ(ac::next_approach(10, 10, 10, 10, {}), (TilePos{9, 9}));
    EXPECT_EQ(ac::next_approach(10, 10, 0, 10, {{9, 10}, {9, 9}}), (TilePos{9, 11}));
    ac::TriedSides all;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) all.insert({10 + i, 10 + j});
    EXPECT_EQ(ac::next_approach(10, 10, 0, 0, all), std::nullopt);
}

}  // namespace

}  // namespace corvel::testing
