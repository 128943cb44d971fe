// What the cycle presses after a reply: the blue potion's rules and a healer's steps.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "health/char_potions.h"
#include "health/potion_gate.h"
#include "health_fixture.h"

namespace corvel::testing {
namespace {

class CharacterPotions : public HealthTest {
protected:
    health::ReplySnapshot snap(long long hp, long long mp, long long min_hp = 25000, long long min_mp = 40000) {
        return {hp, mp, min_hp, min_mp};
    }
    health::LoopContext ctx_;
};

TEST_F(CharacterPotions, TheBlueWaitsForTheRedUnlessManaIsUrgent) {
    struct Case {
        long long hp, mp;
        bool drinks;
    };
    const Case cases[] = {
        {30000, 30000, true},   // healthy, MP below min_mp
        {20000, 30000, false},  // HP below the threshold: the red potion comes first
        {20000, 5000, true},    // below 15 % of min_mp: urgent
        {0, 100, false},        // dead or unknown
        {30000, 40000, false},  // not below min_mp
    };
    for (const Case& c : cases) {
        health::reset_potion_gate();
        forget_presses();
        reading(c.hp, c.mp);
        health::character_potions(ctx_, snap(c.hp, c.mp), false);
        EXPECT_EQ(pressed(), c.drinks ? std::vector<std::string>{"2"} : std::vector<std::string>{})
            << c.hp << "/" << c.mp;
    }
}

TEST_F(CharacterPotions, TheBlueIsCountedArmedAndTallied) {
    for (int i = 0; i < 4; ++i) {
        health::character_potions(ctx_, snap(30000, 100), false);
        health::character_potions(ctx_, snap(30000, 100), false);  // the family clock holds the second
        clock_->advance(11.0);
    }
    EXPECT_EQ(pressed().size(), 4u);
    EXPECT_EQ(health::detail::state().mp_banks_used.load(), 4);
    EXPECT_EQ(health::presses_unanswered("mp"), 4);
    // The count was never read: the alarm asks for the bag and blames the key, never an empty bag.
    EXPECT_EQ(spoken(), std::vector<std::string>{"The MP potion key is not working. Re-binding hotkeys."});
}

TEST_F(CharacterPotions, AfterARedPressNoBlueUntilTheFamilyOpens) {
    health::note_potion_used("hp");
    health::character_potions(ctx_, snap(30000, 100), false);
    EXPECT_TRUE(pressed().empty());
    clock_->advance(11.0);
    health::character_potions(ctx_, snap(30000, 100), false);
    EXPECT_EQ(pressed(), std::vector<std::string>{"2"});
}

TEST_F(CharacterPotions, TheMpBankLimitStopsTheRun) {
    set_counts(-1, 0);
    ctx_.min_banks_mp = 0;
    health::character_potions(ctx_, snap(30000, 100), false);
    EXPECT_EQ(run_stops_, 1);
    EXPECT_EQ(spoken(), std::vector<std::string>{"MP potions critically low (0 left). Stopping bot."});
}

TEST_F(CharacterPotions, AHealerDrinksItsEmergencyPotionBelowHalfTheThreshold) {
    config::set("healer", std::string("true"));
    config::set("healer_potion_key", std::string(" 7 "));
    ctx_.heal_key = "";  // no heal skill: only the emergency potion can act
    for (long long hp : {12500LL, 0LL, 12499LL, 12000LL}) {
        health::character_potions(ctx_, snap(hp, 50000), false);
    }
    EXPECT_EQ(pressed(), std::vector<std::string>{"7"});  // the ready flag holds the fourth back
    EXPECT_FALSE(health::detail::state().hp_potion_ready.load());
    EXPECT_EQ(health::detail::state().hp_banks_used.load(), 1);
    EXPECT_TRUE(health::potion_ready("hp"));  // it does not arm the shared family
}

TEST_F(CharacterPotions, AHealerCastsItsHealSkillOnceUntilItReopens) {
    config::set("healer", std::string("true"));
    ctx_.heal_key = "4";
    health::character_potions(ctx_, snap(20000, 50000), false);
    EXPECT_EQ(pressed(), std::vector<std::string>{"4"});
    EXPECT_FALSE(health::detail::state().hp_heal_ready.load());
    health::character_potions(ctx_, snap(20000, 50000), false);
    EXPECT_EQ(pressed().size(), 1u);  // closed until its timer opens it again
}

TEST_F(CharacterPotions, ASecondBarKeyIsPressedBareAndLoggedAsConfigured) {
    config::set("healer", std::string("true"));
    seams_.install(health::ensure_tab_for_hook(), [](std::string_view) { return std::string("4"); });
    ctx_.heal_key = "tab2:4";
    health::character_potions(ctx_, snap(20000, 50000), false);
    EXPECT_EQ(pressed(), std::vector<std::string>{"4"});
    EXPECT_EQ(lines_starting("[health]  HP 20000 < 25000 \u2014 heal skill 'tab2:4'"), 1);
}

}  // namespace
}  // namespace corvel::testing
