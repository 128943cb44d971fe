// Fight caps and fleeing: under the cap a fight is never surrendered, past it a stalled fight goes
// first and a long one at the hard bound; the flee floors come from the settings only when fleeing is
// on; a missing HP reading never flees; the retreat in any mode but "run" only speaks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "combat/caps.h"
#include "fixture.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

struct CapCase {
    double elapsed, since_progress, cap, hard_mult;
    const char* want;
};

class FightCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(FightCap, Verdict) {
    const CapCase& c = GetParam();
    EXPECT_EQ(combat::fight_cap_verdict(c.elapsed, c.since_progress, c.cap, c.hard_mult), c.want)
        << c.elapsed << " " << c.since_progress << " " << c.cap << " " << c.hard_mult;
}

INSTANTIATE_TEST_SUITE_P(Cases, FightCap,
                         ::testing::Values(CapCase{45.0, 100.0, 45.0, 4.0, ""}, CapCase{46.0, 45.0, 45.0, 4.0, "stalled"},
                                           CapCase{46.0, 44.9, 45.0, 4.0, ""}, CapCase{181.0, 1.0, 45.0, 4.0, "hard"},
                                           CapCase{180.0, 1.0, 45.0, 4.0, ""}, CapCase{181.0, 1.0, 45.0, 0.0, ""},
                                           CapCase{200.0, 60.0, 45.0, 4.0, "stalled"}));

struct FleeCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> settings;
    std::pair<long long, long long> want;
};

class FleeFloors : public CombatTest, public ::testing::WithParamInterface<FleeCase> {};

TEST_P(FleeFloors, FromTheSettings) {
    for (const auto& [k, v] : GetParam().settings) set(k, v);
    EXPECT_EQ(combat::flee_thresholds(), GetParam().want) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleeFloors,
    ::testing::Values(
        FleeCase{"off whatever else says", {{"combat_flee_hp", "9000"}, {"combat_flee_resume_hp", "20000"}}, {0, 0}},
        FleeCase{"on, all defaults", {{"combat_flee_enabled", "true"}}, {12500, 18750}},
        FleeCase{"min_hp 1", {{"combat_flee_enabled", "yes"}, {"min_hp", "1"}}, {1, 1}},
        FleeCase{"own flee floor", {{"combat_flee_enabled", "1"}, {"combat_flee_hp", "8000"}}, {8000, 12000}},
        FleeCase{"panic band", {{"combat_flee_enabled", "on"}, {"heal_panic_hp", "5001"}}, {5001, 7501}},
        FleeCase{"panic band 0", {{"combat_flee_enabled", "true"}, {"heal_panic_hp", "0"}}, {0, 0}},
        FleeCase{"resume above", {{"combat_flee_enabled", "true"}, {"combat_flee_resume_hp", "20000"}}, {12500, 20000}}));

class Retreat : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        seams_.install(combat::retreat_tile_hook(), [this](int dist) {
            asked_ = dist;
            if (tile_fails_) throw std::runtime_error("no position");
            return std::optional<TilePos>();
        });
    }
    void TearDown() override {
        shared_state::pause_background.clear();
        CombatTest::TearDown();
    }
    combat::CombatLog recorder() {
        return [this](std::string_view tag, std::string_view msg, const logger::Speak& sp) {
            lines_.push_back(std::string(tag) + "|" + std::string(msg) + "|" + sp.speak_text.value_or("-"));
        };
    }
    std::vector<std::string> lines_;
    int asked_ = -1;
    bool tile_fails_ = false;
};

TEST_F(Retreat, TheMenuPauseMeansNothingAtAll) {
    shared_state::pause_background.set();
    set("combat_flee_mode", "run");
    combat::emergency_retreat(recorder());
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(asked_, -1);
}

TEST_F(Retreat, AnyModeButRunOnlyHoldsOff) {
    for (const char* mode : {"off", "", "walk", "runner"}) {
        set("combat_flee_mode", mode);
        combat::emergency_retreat(recorder());
    }
    ASSERT_EQ(lines_.size(), 4u);
    for (const std::string& l : lines_)
        EXPECT_EQ(l, "combat|EMERGENCY FLEE: HP in the panic band \u2014 combat held off until HP recovers "
                     "(combat_flee_mode=off)|Health critical. Backing off.");
    EXPECT_EQ(asked_, -1);
}

TEST_F(Retreat, RunWithoutARetreatTileSaysSo) {
    set("combat_flee_mode", " RUN ");
    set("combat_flee_tiles", "10");
    for (bool fails : {false, true}) {
        tile_fails_ = fails;
        combat::emergency_retreat(recorder());
    }
    EXPECT_EQ(asked_, 10);
    EXPECT_EQ(lines_, std::vector<std::string>(2, "combat|EMERGENCY FLEE: no retreat tile computable \u2014 combat is "
                                                  "off until HP recovers|Health critical. Backing off."));
}

TEST_F(Retreat, NoHpReadingNeverFlees) {
    const combat::HpReading r = combat::hp_reading_safe();
    EXPECT_EQ(r.hp, 0);
    EXPECT_EQ(r.age, 1000000000.0);
    seams_.install(combat::hp_reading_hook(), []() -> combat::HpReading { throw std::runtime_error("x"); });
    EXPECT_EQ(combat::hp_reading_safe().age, 1000000000.0);
}

}  // namespace
}  // namespace corvel::testing
