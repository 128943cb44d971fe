// The fight's target in the entity snapshot: binding takes the same-named monster at the target line's
// yards, else the nearest within the radius (mobs before class-0 monsters at equal distance), the
// bound entity answers at any distance, a readable snapshot without it is ENTITY_GONE, and no
// snapshot is never evidence.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "combat/hooks.h"
#include "navigation/hooks.h"
#include "fixture.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

using combat::ENTITY_GONE;

constexpr long long SCALE = 1000;  // world units per tile in these snapshots

class Binding : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        snap_ = std::make_shared<wire::EntitySnapshot>();
        snap_->self = {100 * SCALE, 100 * SCALE};
        seams_.install(navigation::snap_cached_hook(), [this](double, bool, std::string_view) { return snap_; });
        seams_.install(combat::hunt_scale_hook(), [this] { return scale_; });
        seams_.install(combat::class0_monsters_hook(), [this](const wire::EntitySnapshot&) { return others_; });
        {
            std::lock_guard g(shared_state::info_lock);
            shared_state::store_tile_locked(100, 100);
        }
    }
    void TearDown() override {
        shared_state::reset_position();
        CombatTest::TearDown();
    }
    // A monster `dx` tiles east of the character.
    void mob(long long id, const char* name, double dx, long long hp = 500) {
        snap_->mobs.push_back({id, hp, 100 * SCALE + static_cast<long long>(dx * SCALE), 100 * SCALE, keep(name)});
    }
    void other(long long id, const char* name, double dx, long long hp = 500) {
        others_.push_back({id, 0, hp, 100 * SCALE + static_cast<long long>(dx * SCALE), 100 * SCALE, keep(name)});
    }
    std::string_view keep(const char* name) { return names_.emplace_back(name); }

    std::shared_ptr<wire::EntitySnapshot> snap_;
    std::vector<wire::OtherEntity> others_;
    std::deque<std::string> names_;
    double scale_ = SCALE;
};

TEST_F(Binding, TakesTheNearerAndAtEqualDistanceTheMobsEntry) {
    mob(1, "Wolf", 8);
    mob(2, "Wolf", 3);
    EXPECT_EQ(combat::bind_target_entity("Wolf"), 2);
    other(3, "wolf", 3);
    EXPECT_EQ(combat::bind_target_entity("Wolf"), 2) << "a mobs entry before a class-0 monster";
    other(4, "wolf", 1);
    EXPECT_EQ(combat::bind_target_entity("Wolf"), 4);
    EXPECT_EQ(combat::grind_eid(), 4);
}

TEST_F(Binding, NamesMatchWholeAfterTrimmingAndCase) {
    mob(1, "blood spiders", 2);
    mob(2, "blood spide", 2);
    EXPECT_EQ(combat::bind_target_entity("  Blood Spider "), std::nullopt);
    mob(3, "blood spider", 4);
    EXPECT_EQ(combat::bind_target_entity("  Blood Spider "), 3);
}

TEST_F(Binding, BeyondTheRadiusNothingBindsAndNameModeSaysAbsent) {
    mob(1, "Wolf", 12.5);
    EXPECT_EQ(combat::bind_target_entity("Wolf"), std::nullopt);
    EXPECT_EQ(combat::grind_eid(), std::nullopt);
    EXPECT_EQ(combat::target_still_present("Wolf"), false);
    EXPECT_EQ(combat::target_hp_near("Wolf"), std::nullopt);
    EXPECT_EQ(combat::target_still_present("Wolf", 25.0), true);
}

// On a map of one species the line's yards tell which namesake the game selected: the swings go to
// that one, so the HP polls must read it too, also beyond the default radius.
TEST_F(Binding, TheLinesYardsPickTheNamesakeTheGameSelected) {
    struct {
        long long yards;
        std::optional<long long> bound;
        const char* why;
    } cases[] = {
        {0, 1, "no distance heard: the nearest"},
        {4, 1, "the near one"},
        {11, 2, "the far one, though a namesake stands nearer"},
        {15, 3, "beyond the default radius, at the heard distance"},
        {18, 3, "a step off the heard distance still names it"},
        {40, 4, "across the map: the line proves it is there"},
        {26, 1, "no namesake at the heard distance: the nearest, as a line without one"},
    };
    mob(1, "Quarry Mite", 4);
    mob(2, "Quarry Mite", 10.6);
    mob(3, "Quarry Mite", 16.2);
    mob(4, "Quarry Mite", 40);
    for (const auto& c : cases) {
        EXPECT_EQ(combat::bind_target_entity("Quarry Mite", std::nullopt, c.yards), c.bound) << c.why;
        EXPECT_EQ(combat::grind_eid(), c.bound) << c.why;
    }
}

TEST_F(Binding, AtEqualAgreementWithTheYardsTheNearerBinds) {
    mob(1, "Wolf", 9);
    mob(2, "Wolf", 7);
    EXPECT_EQ(combat::bind_target_entity("Wolf", std::nullopt, 8), 2);
}

TEST_F(Binding, ARefusedNameReadsNothingAndClearsTheLastBinding) {
    mob(1, "Wolf", 2);
    ASSERT_EQ(combat::bind_target_entity("Wolf"), 1);
    for (const char* name : {"?", "", "  "}) {
        EXPECT_EQ(combat::bind_target_entity(name), std::nullopt);
        EXPECT_EQ(combat::grind_eid(), std::nullopt);
        EXPECT_EQ(combat::target_hp_near(name), std::nullopt);
        EXPECT_EQ(combat::target_still_present(name), std::nullopt);
    }
}

TEST_F(Binding, TheBoundEntityAnswersAtAnyDistanceAndGoneWhenMissing) {
    mob(7, "Wolf", 2, 480);
    ASSERT_EQ(combat::bind_target_entity("Wolf"), 7);
    ASSERT_FALSE(snap_->mobs.empty());
    snap_->mobs[0].wx = 140 * SCALE;  // wandered 40 tiles off
    EXPECT_EQ(combat::target_hp_near("anything"), 480);
    EXPECT_EQ(combat::target_still_present("anything", 1.0), true);
    snap_->mobs.clear();
    mob(8, "Wolf", 1);
    EXPECT_EQ(combat::entity_hp_by_id(7), ENTITY_GONE);
    EXPECT_EQ(combat::target_hp_near("Wolf"), std::nullopt) << "gone is no HP";
    EXPECT_EQ(combat::target_still_present("Wolf"), false) << "not the same-named neighbour";
}

TEST_F(Binding, AnEmptySnapshotStillSaysGone) {
    EXPECT_EQ(combat::entity_hp_by_id(5), ENTITY_GONE);
    EXPECT_EQ(combat::entity_hp_by_id(std::nullopt), std::nullopt);
}

TEST_F(Binding, UnusableHpIsUnknownAndZeroIsZero) {
    mob(1, "Wolf", 2, -1);
    mob(2, "Bear", 2, 0);
    EXPECT_EQ(combat::entity_hp_by_id(1), std::nullopt);
    EXPECT_EQ(combat::entity_hp_by_id(2), 0);
}

TEST_F(Binding, NoSnapshotIsNeverEvidence) {
    mob(1, "Wolf", 2);
    ASSERT_EQ(combat::bind_target_entity("Wolf"), 1);
    snap_.reset();
    EXPECT_EQ(combat::entity_hp_by_id(1), std::nullopt);
    EXPECT_EQ(combat::target_hp_near("Wolf"), std::nullopt);
    EXPECT_EQ(combat::target_still_present("Wolf"), std::nullopt);
    EXPECT_EQ(combat::bind_target_entity("Wolf"), std::nullopt);
}

TEST_F(Binding, AFailingNeighbourIsUnknown) {
    mob(1, "Wolf", 2);
    seams_.install(combat::class0_monsters_hook(),
                   [](const wire::EntitySnapshot&) -> std::vector<wire::OtherEntity> { throw std::runtime_error("x"); });
    EXPECT_EQ(combat::bind_target_entity("Wolf"), std::nullopt);
    EXPECT_EQ(combat::target_still_present("Wolf"), std::nullopt);
}

TEST_F(Binding, AnUnknownOwnPositionStopsOnlyTheNameQueries) {
    mob(1, "Wolf", 2, 300);
    ASSERT_EQ(combat::bind_target_entity("Wolf"), 1);
    snap_->self.wx = 0;
    EXPECT_EQ(combat::target_hp_near("Wolf"), 300);
    EXPECT_EQ(combat::target_still_present("Wolf"), true);
    EXPECT_EQ(combat::bind_target_entity("Wolf"), std::nullopt);
    EXPECT_EQ(combat::target_still_present("Wolf"), std::nullopt);
}

TEST_F(Binding, AScaleOfZeroMeans1800UnitsATile) {
    scale_ = 0.0;
    mob(1, "Wolf", 20);  // 20000 units: 11.1 tiles at 1800
    EXPECT_EQ(combat::bind_target_entity("Wolf"), 1);
}

TEST(MemHPReading, AnswersLikeTheReplyMatch) {
    const combat::MemHP r(31420);
    EXPECT_EQ(r.group(1), "31420");
    EXPECT_EQ(r.group(2), std::nullopt);
    EXPECT_EQ(r.group(0), std::nullopt);
}

}  // namespace
}  // namespace corvel::testing
