// The attack rotation: proc preempt first, then a ready big-cooldown skill, the proc spender and dodge
// window, any other ready skill, and the primary (or nothing in the hold model); a picked skill stays
// alone for its cooldown, whichever position names it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "combat/hooks.h"
#include "base/clock.h"
#include "fixture.h"

namespace corvel::testing {
namespace {

using combat::AttackSkill;
using combat::next_attack_skill;

class Rotation : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        seams_.install(combat::proc_preempt_hook(), [this](std::optional<double>) { return preempt_; });
        seams_.install(combat::proc_relentless_pick_hook(), [this](std::optional<double>) { return relentless_; });
        seams_.install(combat::proc_vengeance_pick_hook(), [this](std::optional<double>) {
            ++vengeance_asked_;
            return vengeance_;
        });
        seams_.install(combat::proc_special_for_key_hook(), [this](const std::string& key) {
            if (specials_fail_) throw std::runtime_error("procs not loaded");
            return key == special_ ? std::string("suppress") : std::string();
        });
    }

    // One key per call, with `gap` seconds before each call after the first.
    std::vector<std::string> picks(const std::vector<AttackSkill>& rot, const std::vector<double>& gaps,
                                   bool fallback = true) {
        std::vector<std::string> out;
        for (double gap : gaps) {
            clock_->advance(gap);
            out.push_back(next_attack_skill(rot, fallback));
        }
        return out;
    }

    clock::ScopedManualClock clock_;
    std::string preempt_, relentless_, vengeance_, special_;
    bool specials_fail_ = false;
    int vengeance_asked_ = 0;
};

TEST_F(Rotation, LongestReadyCooldownFirstThenThePrimaryOrNothing) {
    const std::vector<AttackSkill> rot{{"j", 0}, {"k", 10}, {"l", 45}};
    EXPECT_EQ(picks(rot, {0, 1, 2}), (std::vector<std::string>{"l", "k", "j"}));
    const auto ready = combat::attack_skill_ready();
    EXPECT_EQ(ready, (std::vector<std::pair<std::string, double>>{{"k", 1000001.0 + 10}, {"l", 1000000.0 + 45}}));
    EXPECT_EQ(next_attack_skill(rot, false), "") << "hold model: nothing due";
    clock_->advance(8.0);  // k's moment exactly: counts as ready
    EXPECT_EQ(next_attack_skill(rot, false), "k");
}

struct OrderCase {
    const char* what;
    std::vector<AttackSkill> rot;
    std::string preempt, relentless, vengeance, special;
    std::vector<std::string> want;  // one pick per call, no time passing
};

class RotationOrder : public Rotation, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(RotationOrder, PicksInRank) {
    const OrderCase& c = GetParam();
    preempt_ = c.preempt, relentless_ = c.relentless, vengeance_ = c.vengeance, special_ = c.special;
    std::vector<double> gaps(c.want.size(), 0.0);
    EXPECT_EQ(picks(c.rot, gaps), c.want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RotationOrder,
    ::testing::Values(
        OrderCase{"slot order breaks a cooldown tie", {{"j", 0}, {"a", 12}, {"b", 12}}, "", "", "", "", {"a", "b", "j"}},
        OrderCase{"a 30 s skill outranks the dodge window", {{"j", 0}, {"a", 5}, {"b", 30}}, "", "", "v", "", {"b", "v", "v"}},
        OrderCase{"below 30 s the dodge window goes first", {{"j", 0}, {"a", 5}, {"b", 29.9}}, "", "", "v", "", {"v", "v"}},
        OrderCase{"a 30 s skill outranks the spender", {{"j", 0}, {"b", 30}}, "", "r", "", "", {"b", "r"}},
        OrderCase{"preempt outranks everything", {{"j", 0}, {"b", 60}}, "s", "r", "v", "", {"s", "s"}},
        OrderCase{"a special key never fires from the rotation", {{"j", 0}, {"x", 40}}, "", "", "", "x", {"j", "j"}},
        OrderCase{"a cooldown of 0 is ready every call", {{"j", 0}, {"z", 0}}, "", "", "", "", {"z", "z"}},
        OrderCase{"one entry serves the same key twice", {{"j", 0}, {"k", 10}, {"k", 40}}, "", "", "", "", {"k", "j"}},
        OrderCase{"the primary is never a candidate", {{"k", 50}, {"m", 5}}, "", "", "", "", {"m", "k"}},
        OrderCase{"a later copy of the primary is", {{"k", 0}, {"k", 5}}, "", "", "", "", {"k", "k"}},
        OrderCase{"an empty list falls back to j", {}, "", "", "", "", {"j"}},
        OrderCase{"an empty primary falls back to j", {{"", 0}, {"k", 5}}, "", "", "", "", {"k", "j"}}));

TEST_F(Rotation, ProcPicksLeaveTheReadyTimesAlone) {
    vengeance_ = "k";
    const std::vector<AttackSkill> rot{{"j", 0}, {"k", 10}};
    EXPECT_EQ(next_attack_skill(rot), "k");
    EXPECT_TRUE(combat::attack_skill_ready().empty());
}

TEST_F(Rotation, AFailingProcEngineMakesNoKeySpecialForThatCall) {
    special_ = "x";
    specials_fail_ = true;
    EXPECT_EQ(next_attack_skill({{"j", 0}, {"x", 40}}), "x");
}

TEST_F(Rotation, AFailingSpenderSkipsTheDodgeWindow) {
    seams_.install(combat::proc_relentless_pick_hook(),
                   [](std::optional<double>) -> std::string { throw std::runtime_error("status panel"); });
    vengeance_ = "v";
    EXPECT_EQ(next_attack_skill({{"j", 0}}), "j");
    EXPECT_EQ(vengeance_asked_, 0);
}

TEST_F(Rotation, EmptyListWithoutFallbackIsNothing) {
    EXPECT_EQ(next_attack_skill({}, false), "");
    EXPECT_EQ(next_attack_skill({{"j", 0}}, false), "");
}

TEST_F(Rotation, ReadyTimesCarryOverUntilTheReset) {
    const std::vector<AttackSkill> rot{{"j", 0}, {"k", 100}};
    EXPECT_EQ(next_attack_skill(rot), "k");
    clock_->advance(50);
    EXPECT_EQ(next_attack_skill(rot), "j");
    combat::reset_attack_skill_state();
    EXPECT_EQ(next_attack_skill(rot), "k");
}

}  // namespace
}  // namespace corvel::testing
