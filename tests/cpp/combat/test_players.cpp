// Who is never attacked: the ignore list (stored lower-cased, matched by containment on the attack
// paths and exactly by is_ignored), and the player names learned from player target lines,
// character-info lines and pet owners, compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fixture.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

using Names = std::vector<std::string>;

class IgnoreList : public CombatTest {};

TEST_F(IgnoreList, ContainmentForTheAttackPathsExactForIsIgnored) {
    combat::ignore_mob({"belongs to", "Guard", "Chest"});
    for (const char* name : {"Town Guard", "GUARDIAN Golem", "Treasure Chest", "Wolf belongs to Stormrider"})
        EXPECT_TRUE(combat::is_ignored_target(name)) << name;
    EXPECT_FALSE(combat::is_ignored_target("Wolf"));
    combat::ignore_mob({"Blood Spider"});
    EXPECT_TRUE(combat::is_ignored("blood spider"));
    EXPECT_FALSE(combat::is_ignored("Blood Spider Queen"));
    EXPECT_TRUE(combat::is_ignored_target("Blood Spider Queen"));
}

TEST_F(IgnoreList, BlanksAreKeptAndAnEmptyNameIgnoresEverything) {
    combat::ignore_mob({" imp "});
    EXPECT_FALSE(combat::is_ignored_target("Imp"));
    EXPECT_TRUE(combat::is_ignored_target("Fire Imp Lord"));
    combat::ignore_mob({});
    EXPECT_EQ(combat::ignored_mobs(), Names{" imp "});
    combat::ignore_mob({""});
    EXPECT_TRUE(combat::is_ignored_target("Wolf"));
    combat::clear_ignored_mobs();
    EXPECT_FALSE(combat::is_ignored_target("Wolf"));
}

TEST_F(IgnoreList, AddsWhileOthersTestSeeBeforeOrAfter) {
    std::thread adder([] {
        for (int i = 0; i < 500; ++i) combat::ignore_mob({"mob" + std::to_string(i)});
    });
    int seen = 0;
    for (int i = 0; i < 500; ++i) seen += combat::is_ignored_target("mob499") ? 1 : 0;
    adder.join();
    EXPECT_TRUE(combat::is_ignored_target("mob499"));
    EXPECT_EQ(combat::ignored_mobs().size(), 500u);
    EXPECT_LE(seen, 500);
}

TEST_F(IgnoreList, SwitchesRecordTheirValues) {
    combat::disable_attack();
    EXPECT_FALSE(combat::attack_enabled());
    combat::enable_attack();
    EXPECT_TRUE(combat::attack_enabled());
    combat::set_speed_attack(-0.5);
    EXPECT_EQ(combat::speed_attack(), -0.5);
    combat::set_attack_type(7);
    EXPECT_EQ(combat::attack_type(), 7);
    combat::enable_melee();
    EXPECT_TRUE(combat::melee_enabled());
    combat::disable_melee();
    EXPECT_FALSE(combat::melee_enabled());
}

class Players : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        saved_handlers_ = speech::handlers();
        speech::clear_handlers();
    }
    void TearDown() override {
        speech::replace_handlers(saved_handlers_);
        CombatTest::TearDown();
    }
    std::vector<speech::SpeechHandler> saved_handlers_;
};

struct HeardCase {
    const char* line;
    Names learned;
};

class PlayerLines : public Players, public ::testing::WithParamInterface<HeardCase> {};

TEST_P(PlayerLines, LearnOnlyFromTheirShapes) {
    combat::watch_for_players();
    speech::inject(GetParam().line);
    EXPECT_EQ(combat::player_names(), GetParam().learned) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PlayerLines,
    ::testing::Values(HeardCase{"Warrior;Stormrider;12,345 HP", {"stormrider"}},
                      HeardCase{"Blood Spider;43314 HP;5 Yard", {}},
                      HeardCase{"Stormrider,512;Priest;Female; level 70", {"stormrider"}},
                      HeardCase{"Ardent,104233;Elf;female ; level 45; upgrading requires 9000 experience", {}},
                      HeardCase{"Dark Elf;  Nyx the Grey ;900 HP", {"nyx the grey"}}));

TEST_F(Players, WatchingTwiceLeavesOnePair) {
    combat::watch_for_players();
    combat::watch_for_players();
    EXPECT_EQ(speech::handler_count(), 2u);
    combat::reset_player_names();
    EXPECT_EQ(speech::handler_count(), 2u) << "the reset leaves the handlers";
}

TEST_F(Players, PetOwnersFromEntityNames) {
    combat::note_entity_names({"", "Wolf belongs to Stormrider   ", "Cat belongs to", "Bear"});
    EXPECT_EQ(combat::player_names(), Names{"stormrider"});
}

TEST_F(Players, WholeNamesOnlyAndTheOwnCharacterCounts) {
    combat::note_entity_names({"Wolf belongs to Stormrider"});
    EXPECT_TRUE(combat::is_player_name("  STORMRIDER "));
    EXPECT_FALSE(combat::is_player_name("Stormrider the Bold"));
    EXPECT_FALSE(combat::is_player_name(""));
    EXPECT_FALSE(combat::is_player_name("   "));
    EXPECT_FALSE(combat::is_player_name("Ardent"));
    set("char_name", " Ardent ");
    EXPECT_TRUE(combat::is_player_name("ardent"));
    combat::reset_player_names();
    EXPECT_FALSE(combat::is_player_name("Stormrider"));
    EXPECT_TRUE(combat::is_player_name("ARDENT"));
}

TEST_F(Players, ActivePetsIsTheLiveSetting) {
    combat::set_active_pets({"Wolf", "Cat"});
    EXPECT_EQ(config::get("active_pets"), "Wolf|Cat");
    combat::set_active_pets({});
    EXPECT_EQ(config::get("active_pets"), "");
}

}  // namespace
}  // namespace corvel::testing
