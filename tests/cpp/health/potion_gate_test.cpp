// The potion cooldown gate: shared families, kept later locks, and the unanswered-press alarm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../config/fresh_settings.h"
#include "health/potion_gate.h"
#include "health_fixture.h"

namespace corvel::testing {
namespace {

using health::note_potion_press;
using health::note_potion_used;
using health::potion_cd_left;
using health::potion_ready;

class PotionGate : public HealthTest {};

TEST_F(PotionGate, EverySlotIsReadyBeforeAnyPress) {
    for (const char* slot : {"hp", "mp", "emerg", "pet_hp", "pet_mp"}) {
        EXPECT_TRUE(potion_ready(slot)) << slot;
        EXPECT_EQ(potion_cd_left(slot), 0.0) << slot;
    }
}

TEST_F(PotionGate, APressLocksItsWholeFamilyForTheLongestCooldown) {
    struct Case {
        const char* pressed;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<std::pair<const char*, double>> left;  // seconds left right after the press
    };
    const Case cases[] = {
        {"hp", {}, {{"hp", 11}, {"mp", 11}, {"emerg", 11}, {"pet_hp", 0}, {"pet_mp", 0}}},
        {"emerg", {}, {{"hp", 11}, {"mp", 11}, {"emerg", 11}}},  // its own 6 s is not the longest
        {"pet_mp", {}, {{"pet_hp", 22}, {"pet_mp", 22}, {"hp", 0}}},
        {"mp", {{"hp_potion_cd", "20"}}, {{"hp", 20}, {"mp", 20}, {"emerg", 20}}},
        {"mp", {{"mp_potion_cd", "junk"}}, {{"mp", 11}}},              // not a number: the default
        {"hp", {{"hp_potion_cd", "0"}, {"mp_potion_cd", "0"}, {"emergency_heal_cd", "0"}}, {{"hp", 0}, {"mp", 0}}},
        {"elixir", {}, {{"elixir", 0}, {"hp", 0}}},                  // unknown: no cooldown, no family
    };
    for (const Case& c : cases) {
        health::reset_potion_gate();
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : c.settings) config::set(k, std::string(v));
        note_potion_used(c.pressed);
        for (const auto& [slot, left] : c.left) EXPECT_DOUBLE_EQ(potion_cd_left(slot), left) << c.pressed << " " << slot;
    }
}

TEST_F(PotionGate, AMemberKeepsALaterLockItAlreadyHolds) {
    config::set("emergency_heal_cd", std::string("30"));
    note_potion_used("emerg");  // the whole family until +30
    clock_->advance(5.0);
    config::set("emergency_heal_cd", std::string("6"));
    note_potion_used("mp");  // the family's longest is now 11: +16 from the start, earlier than +30
    EXPECT_DOUBLE_EQ(potion_cd_left("hp"), 25.0);
    EXPECT_DOUBLE_EQ(potion_cd_left("emerg"), 25.0);
    EXPECT_DOUBLE_EQ(potion_cd_left("mp"), 11.0);  // the pressed slot itself takes its new time
}

TEST_F(PotionGate, TheFamilyOpensExactlyWhenItsClockRunsOut) {
    note_potion_used("hp");
    clock_->advance(10.9);
    EXPECT_FALSE(potion_ready("mp"));
    clock_->advance(0.1);
    EXPECT_TRUE(potion_ready("mp"));
    EXPECT_TRUE(potion_ready("emerg"));
}

TEST_F(PotionGate, TheGateCountsPressesNeverPotions) {
    set_counts(40, -1);
    note_potion_used("hp");
    note_potion_used("mp");
    EXPECT_EQ(health::detail::state().hp_potions_available, 40);
    EXPECT_EQ(health::detail::state().mp_potions_available, -1);
}

TEST_F(PotionGate, TheFourthUnansweredPressSoundsTheAlarmAndNoMoreThanOnceInTwoMinutes) {
    for (int i = 0; i < 3; ++i) note_potion_press("pet_hp", 12);
    EXPECT_TRUE(spoken().empty());
    note_potion_press("pet_hp", 12);
    EXPECT_EQ(spoken(), std::vector<std::string>{"The PET_HP potion key is not working. Re-binding hotkeys."});
    EXPECT_EQ(lines_starting("[health]  4 PET_HP potion presses and the game has not named the item once, yet the "
                             "bag says 12."),
              1);
    clock_->advance(30.0);
    note_potion_press("pet_hp", 12);
    note_potion_press("pet_mp", 0);  // one alarm time for every kind
    EXPECT_EQ(spoken().size(), 1u);
    clock_->advance(90.0);
    note_potion_press("pet_hp", 12);
    EXPECT_EQ(spoken().size(), 2u);
    EXPECT_EQ(health::presses_unanswered("pet_hp"), 6);  // the alarm does not reset the count
}

// "Out" only from a count the game gave: a count never read (-1) may hide a full bag behind another key.
TEST_F(PotionGate, OnlyACountOfZeroSaysOutOfPotions) {
    struct Case {
        std::optional<long long> stock;
        const char* said;
    };
    const Case cases[] = {
        {0, "Out of PET_MP potions."},
        {-1, "The PET_MP potion key is not working. Re-binding hotkeys."},
        {31, "The PET_MP potion key is not working. Re-binding hotkeys."},
        {std::nullopt, "The PET_MP potion key is not working. Re-binding hotkeys."},
    };
    for (const Case& c : cases) {
        health::reset_run_counters();
        clock_->advance(1.0);  // the logger drops an exact repeat within 0.5 s
        speech_->record->spoken.clear();
        for (int i = 0; i < 4; ++i) note_potion_press("pet_mp", c.stock);
        EXPECT_EQ(spoken(), std::vector<std::string>{c.said}) << c.stock.value_or(-99);
    }
}

TEST_F(PotionGate, ARedPressWhileTheBlueIsLockedIsNotCounted) {
    config::set("mp_potion_cd", std::string("5"));
    config::set("hp_potion_cd", std::string("5"));
    config::set("emergency_heal_cd", std::string("5"));
    note_potion_used("mp");
    note_potion_press("hp", 3);
    EXPECT_EQ(health::presses_unanswered("hp"), 0);
    clock_->advance(4.95);  // 0.05 s left: within the slack
    note_potion_press("hp", 3);
    EXPECT_EQ(health::presses_unanswered("hp"), 1);
}

TEST_F(PotionGate, TheRunResetForgetsLocksPressesAndTheAlarm) {
    note_potion_used("pet_hp");
    for (int i = 0; i < 4; ++i) note_potion_press("pet_hp", 0);
    health::reset_run_counters();
    EXPECT_TRUE(potion_ready("pet_mp"));
    EXPECT_EQ(health::presses_unanswered("pet_hp"), 0);
    EXPECT_EQ(health::detail::state().potion_alarm_at.load(), 0.0);
}

}  // namespace
}  // namespace corvel::testing
