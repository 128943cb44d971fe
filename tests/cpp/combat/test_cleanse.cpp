// The debuff cleanse's bookkeeping: which stat lines carry a debuff, the chord that aims the cleanse at
// the character, one held cast per cooldown, the clean line that confirms it, a cast that is never
// confirmed, and no record at all while no cleanse key is configured (heals must not be held back).
#include <gtest/gtest.h>

#include "combat/cleanse.h"
#include "combat/flags.h"
#include "base/clock.h"
#include "fixture.h"

namespace corvel::testing {
namespace {

TEST(DebuffPresent, CountsThatAreNotZero) {
    const std::pair<const char*, bool> cases[] = {
        {"5230; 800; Debuff 1", true},
        {"Debuff 3 ; 5230; 800", true},
        {"5230; 800; debuff 10", true},
        {"5230; 800; DEBUFF 010", true},
        {"5230; 800; Debuff 0", false},
        {"5230; 800; Debuff 00", false},
        {"5230; 800; Buff 2", false},
        {"5230; 800; XDebuff 2", false},
        {"5230; 800", false},
        {"", false},
    };
    for (const auto& [line, present] : cases) EXPECT_EQ(combat::debuff_present(line), present) << line;
}

TEST(DebuffKey, ShiftAimsTheCleanseAtTheCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"x", "shift+x"},          {"X", "shift+x"},
        {"rshift+x", "rshift+x"},  {"ctrl+x", "shift+ctrl+x"},
        {"tab2:x", "tab2:shift+x"}, {"x second tab", "tab2:shift+x"},
        {"", ""},
    };
    for (const auto& [key, chord] : cases) EXPECT_EQ(combat::player_debuff_remove_key(key), chord) << key;
}

class Cleanse : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        combat::reset_debuff_state();
        seams_.install(clock::sleep_hook(), [this](double s) {
            note("hold " + std::to_string(static_cast<int>(s * 100)));
            if (s > 0) manual_->advance(s);
        });
    }
    void TearDown() override {
        combat::reset_debuff_state();
        CombatTest::TearDown();
    }
    clock::ScopedManualClock manual_;
};

TEST_F(Cleanse, NoCleanseKeyRecordsNothing) {
    EXPECT_FALSE(combat::maybe_remove_debuff("5230; 800; Debuff 2"));
    EXPECT_FALSE(combat::debuff_remove_pending()) << "nothing can clear it, so heals must not wait for it";
    EXPECT_TRUE(events().empty());
}

TEST_F(Cleanse, OneHeldCastPerCooldownConfirmedByTheCleanLine) {
    set("debuff_remove_skill_key", "x");
    EXPECT_TRUE(combat::maybe_remove_debuff("5230; 800; Debuff 1"));
    EXPECT_EQ(events(), (std::vector<std::string>{"down shift", "down x", "hold 35", "up x", "up shift"}));
    EXPECT_TRUE(combat::debuff_remove_pending());
    manual_->advance(2.0);
    EXPECT_FALSE(combat::maybe_remove_debuff("5230; 800; Debuff 1")) << "awaiting its confirmation";
    EXPECT_FALSE(combat::maybe_remove_debuff("5230; 800"));
    EXPECT_FALSE(combat::debuff_remove_pending()) << "the clean line confirmed the cast";
    manual_->advance(3.0);
    EXPECT_FALSE(combat::maybe_remove_debuff("5230; 800; Debuff 1")) << "cooldown: 5 s after the cast";
    EXPECT_TRUE(combat::debuff_remove_pending());
    manual_->advance(3.1);
    EXPECT_TRUE(combat::maybe_remove_debuff("5230; 800")) << "the pending debuff is cast once the cooldown passed";
}

TEST_F(Cleanse, HoldAndCooldownFloors) {
    set("debuff_remove_skill_key", "x");
    set("debuff_remove_hold_seconds", "0.05");
    set("debuff_remove_cd", "-3");
    EXPECT_TRUE(combat::maybe_remove_debuff("Debuff 2"));
    ASSERT_GE(events().size(), 3u);
    EXPECT_EQ(events()[2], "hold 10");
    EXPECT_FALSE(combat::maybe_remove_debuff("1; 1"));
    EXPECT_TRUE(combat::maybe_remove_debuff("Debuff 2")) << "no cooldown at all";
}

TEST_F(Cleanse, AnUnconfirmedCastStopsHoldingHealsBackAfterItsWait) {
    set("debuff_remove_skill_key", "x");
    EXPECT_TRUE(combat::maybe_remove_debuff("Debuff 1"));
    manual_->advance(combat::DEBUFF_CONFIRM_WAIT - 1.0);
    EXPECT_FALSE(combat::maybe_remove_debuff("Debuff 1"));
    EXPECT_TRUE(combat::debuff_remove_pending());
    manual_->advance(1.5);
    EXPECT_FALSE(combat::maybe_remove_debuff("Debuff 1"));
    EXPECT_FALSE(combat::debuff_remove_pending()) << "the wait for a confirmation is bounded";
    manual_->advance(8.0);
    EXPECT_TRUE(combat::maybe_remove_debuff("Debuff 1")) << "tried again after the cooldown";
}

TEST_F(Cleanse, AChordWithTwoModifiersIsTappedWhole) {
    set("debuff_remove_skill_key", "ctrl+x");
    seams_.install(keyboard::keydown_hook(), [this](const std::string& k) {
        note("down " + k);
        if (k != "shift") throw std::runtime_error("no such key");
    });
    EXPECT_TRUE(combat::maybe_remove_debuff("Debuff 1"));
    EXPECT_EQ(events(), (std::vector<std::string>{"down shift", "down ctrl+x", "up shift", "press shift+ctrl+x"}));
}

TEST_F(Cleanse, TheRunResetAllowsACastAtOnce) {
    set("debuff_remove_skill_key", "x");
    EXPECT_TRUE(combat::maybe_remove_debuff("Debuff 1"));
    combat::reset_debuff_state();
    EXPECT_FALSE(combat::debuff_remove_pending());
    EXPECT_TRUE(combat::maybe_remove_debuff("Debuff 1"));
}

}  // namespace
}  // namespace corvel::testing
