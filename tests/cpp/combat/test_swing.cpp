// One swing: the tap model presses the rotation's key after the bar rule and counts the bare key; the
// all-keys model presses every key unless a proc key must fire; the script's swing holds off while
// attacking is off or the target is ignored.
#include <gtest/gtest.h>

#include <stdexcept>

#include "combat/hooks.h"
#include "base/clock.h"
#include "fixture.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

using Events = std::vector<std::string>;

class Swing : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        seams_.install(combat::proc_note_press_hook(), [this](const std::string& k) { note("proc " + k); });
        seams_.install(combat::proc_preempt_hook(), [this](std::optional<double>) { return preempt_; });
    }
    // CapsLock answers at once with the bar it toggled to.
    void on_press(const std::string& key) override {
        if (key == "capslock") {
            bar_ = bar_ == 1 ? 2 : 1;
            speech::inject(bar_ == 2 ? "second tab" : "first tab");
        }
    }
    int bar_ = 1;
    std::string preempt_;
};

TEST_F(Swing, TapModelPressesTheRotationKeyAndCountsIt) {
    clock::ScopedManualClock manual;
    set("attack_skill_1_key", "j");
    set("attack_skill_2_key", "k");
    set("attack_skill_2_cd", "10");
    combat::do_attack({"h"});
    combat::do_attack({"h"});
    EXPECT_EQ(events(), (Events{"press k", "proc k", "press j", "proc j"}));
    EXPECT_EQ(combat::skill_use_summary(), " [k x1, j x1]");
}

TEST_F(Swing, SecondBarKeySwitchesThereAndBackForAFirstBarKey) {
    set("attack_skill_2_key", "x@2");
    set("attack_skill_2_cd", "10");
    combat::do_attack({});
    combat::do_attack({});
    EXPECT_EQ(events(), (Events{"press capslock", "press x", "proc tab2:x", "press capslock", "press j", "proc j"}));
    EXPECT_EQ(combat::attack_skill_tab(), 1);
    EXPECT_EQ(combat::skill_use_summary(), " [x x1, j x1]") << "counted under the bare key";
}

TEST_F(Swing, AllKeysModelPressesEveryKeyInOrder) {
    combat::do_attack({"h", "j", "n"});
    EXPECT_EQ(events(), (Events{"press h", "press j", "press n"}));
    EXPECT_EQ(combat::skill_use_summary(), " [h x1, j x1, n x1]");
    clear_events();
    combat::do_attack({});
    EXPECT_TRUE(events().empty());
}

TEST_F(Swing, ADueProcKeyIsPressedAloneInTheAllKeysModel) {
    preempt_ = "tab2:p";
    combat::do_attack({"h", "j"});
    EXPECT_EQ(events(), (Events{"press capslock", "press p", "proc tab2:p"}));
}

TEST_F(Swing, AFailingProcStepFallsBackToThePlainKeys) {
    seams_.install(combat::proc_preempt_hook(), [](std::optional<double>) -> std::string { throw std::runtime_error("x"); });
    combat::do_attack({"h"});
    EXPECT_EQ(events(), (Events{"press h"}));
}

TEST_F(Swing, ReleaseWithNothingHeldSendsNothing) {
    combat::release_filler();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(combat::filler_held(), "");
}

struct ScriptSwingCase {
    const char* what;
    bool enabled;
    const char* target_line;
    std::vector<std::string> ignore;
    Events want;
};

class ScriptSwing : public Swing, public ::testing::WithParamInterface<ScriptSwingCase> {};

TEST_P(ScriptSwing, PressesOrHoldsOff) {
    const ScriptSwingCase& c = GetParam();
    if (!c.enabled) combat::disable_attack();
    combat::ignore_mob(c.ignore);
    speech::inject(c.target_line);
    combat::attack(std::vector<std::string>{"h", "j"});
    EXPECT_EQ(events(), c.want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSwing,
    ::testing::Values(
        ScriptSwingCase{"attacking off", false, "Wolf;100 HP;3 Yard", {}, {}},
        ScriptSwingCase{"an ignored fragment in the name", true, "Blood Spider Queen;90 HP;3 Yard", {"Blood Spider"}, {}},
        ScriptSwingCase{"a pet", true, "Wolf belongs to Stormrider;900 HP;2 Yard", {"belongs to"}, {}},
        ScriptSwingCase{"no target line", true, "east gate", {"wolf"}, {"press h", "press j"}},
        ScriptSwingCase{"a target nobody ignores", true, "Wolf;100 HP;3 Yard", {"guard"}, {"press h", "press j"}}));

TEST_F(Swing, ScriptSwingWithoutKeysUsesKeysAttack) {
    combat::attack();
    set("keys_attack", "f1|f2");
    combat::attack();
    EXPECT_EQ(events(), (Events{"press h", "press f1", "press f2"}));
    EXPECT_EQ(combat::skill_use_summary(), "") << "the script swing counts nothing";
}

}  // namespace
}  // namespace corvel::testing
