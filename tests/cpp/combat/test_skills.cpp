// Attack-skill configuration and the skill bar: the key normal form with its second-bar markers, the
// rotation list from the settings, and the CapsLock switch that listens for "first tab" / "second
// tab", one switch at a time however many threads ask.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/sync.h"
#include "fixture.h"
#include "speech/dispatch.h"

namespace corvel::testing {
namespace {

using combat::AttackSkill;

struct KeyCase {
    const char* written;
    const char* normal;
    const char* bare;
    int bar;
};

class SkillKeyForm : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SkillKeyForm, NormalisesAndSplits) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(combat::normalize_skill_key(c.written), c.normal) << c.written;
    EXPECT_EQ(combat::split_skill_tab(c.written), (std::pair<std::string, int>{c.bare, c.bar})) << c.written;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SkillKeyForm,
    ::testing::Values(KeyCase{"F5-second tab", "tab2:f5", "f5", 2}, KeyCase{"f5 second tab", "tab2:f5", "f5", 2},
                      KeyCase{"f5-second-tab", "tab2:f5", "f5", 2}, KeyCase{"f5 tab2", "tab2:f5", "f5", 2},
                      KeyCase{"f5@2", "tab2:f5", "f5", 2}, KeyCase{"second tab: f5", "tab2:f5", "f5", 2},
                      KeyCase{"second-tab:f5", "tab2:f5", "f5", 2}, KeyCase{"tab2: F5", "tab2:f5", "f5", 2},
                      KeyCase{"2:f5", "tab2:f5", "f5", 2}, KeyCase{"  J ", "j", "j", 1},
                      KeyCase{"ctrl+F3", "ctrl+f3", "ctrl+f3", 1}, KeyCase{"", "", "", 1}, KeyCase{"   ", "", "", 1}));

class SkillList : public CombatTest {};

TEST_F(SkillList, NothingWithoutASlotFromTwoOn) {
    set("attack_skill_1_key", "j");
    EXPECT_EQ(combat::configured_attack_skills(), std::nullopt);
}

TEST_F(SkillList, PrimaryFromKeysAttackAndCooldownsNeverNegative) {
    set("attack_skill_3_key", "F5 second tab");
    set("attack_skill_3_cd", "-4");
    set("keys_attack", "h|j");
    EXPECT_EQ(combat::configured_attack_skills(), (std::vector<AttackSkill>{{"h", 0.0}, {"tab2:f5", 0.0}}));
}

TEST_F(SkillList, SlotsInOrderWithTheirCooldowns) {
    set("attack_skill_1_key", " J ");
    set("attack_skill_2_key", "k");
    set("attack_skill_2_cd", "soon");
    set("attack_skill_10_key", "l");
    set("attack_skill_10_cd", "45");
    set("attack_skill_4_key", "k");
    set("attack_skill_4_cd", "12.5");
    EXPECT_EQ(combat::configured_attack_skills(),
              (std::vector<AttackSkill>{{"j", 0.0}, {"k", 0.0}, {"k", 12.5}, {"l", 45.0}}));
}

TEST_F(SkillList, EmptyKeysAttackGivesJ) {
    set("attack_skill_2_key", "k");
    set("keys_attack", "");
    ASSERT_FALSE(combat::configured_attack_skills()->empty());
    EXPECT_EQ(combat::configured_attack_skills()->front(), (AttackSkill{"j", 0.0}));
}

TEST(SkillBarLine, NamesABarOrNothing) {
    combat::reset_attack_skill_state();
    EXPECT_FALSE(combat::remember_attack_skill_tab("HP 100"));
    EXPECT_EQ(combat::attack_skill_tab(), 0);
    EXPECT_TRUE(combat::remember_attack_skill_tab("  First Tab "));
    EXPECT_EQ(combat::attack_skill_tab(), 1);
    EXPECT_TRUE(combat::remember_attack_skill_tab("first tab, second tab"));
    EXPECT_EQ(combat::attack_skill_tab(), 2);
    combat::reset_attack_skill_state();
    EXPECT_EQ(combat::attack_skill_tab(), 0);
}

// The game's bar: CapsLock toggles it and it speaks the new bar (unless silent), answering on
// another thread a moment later as the real game does.
class SkillBar : public CombatTest {
protected:
    void on_press(const std::string& key) override {
        if (key != "capslock") return;
        std::lock_guard g(game_mu_);  // the game's own lock: two presses at once are two toggles
        ++toggles_;
        game_bar_ = game_bar_ == 1 ? 2 : 1;
        if (silent_) return;
        std::string line = script_.empty() ? (game_bar_ == 2 ? "second tab" : "first tab") : script_.front();
        if (!script_.empty()) script_.erase(script_.begin());
        answers_.emplace_back([line] {
            Event().wait(0.02);
            speech::inject(line);
        });
    }
    void TearDown() override {
        for (auto& t : answers_) t.join();
        CombatTest::TearDown();
    }
    std::mutex game_mu_;
    std::atomic<int> toggles_{0};
    int game_bar_ = 1;
    bool silent_ = false;
    std::vector<std::string> script_;
    std::vector<std::thread> answers_;
};

TEST_F(SkillBar, AlreadyActivePressesNothing) {
    combat::remember_attack_skill_tab("second tab");
    EXPECT_TRUE(combat::ensure_attack_skill_tab(2));
    EXPECT_TRUE(events().empty());
}

TEST_F(SkillBar, AWrongAnnouncementWaitsOutItsAttemptAndTheSecondPressWins) {
    script_ = {"First Tab", "second tab"};
    EXPECT_TRUE(combat::ensure_attack_skill_tab(2, 0.2));
    EXPECT_EQ(toggles_, 2);
    EXPECT_EQ(combat::attack_skill_tab(), 2);
}

TEST_F(SkillBar, SilenceGivesFalseAfterTwoPressesAndKeepsTheBelief) {
    silent_ = true;
    EXPECT_FALSE(combat::ensure_attack_skill_tab(1, 0.1));
    EXPECT_EQ(toggles_, 2);
    EXPECT_EQ(combat::attack_skill_tab(), 0);
}

TEST_F(SkillBar, AnyBarButTwoMeansTheFirst) {
    for (int tab : {0, 3}) {
        combat::remember_attack_skill_tab("second tab");
        game_bar_ = 2;
        EXPECT_TRUE(combat::ensure_attack_skill_tab(tab, 0.5));
        EXPECT_EQ(combat::attack_skill_tab(), 1);
    }
}

TEST_F(SkillBar, TwoThreadsSwitchingAtOnceToggleOnce) {
    std::atomic<int> ok{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] { ok += combat::ensure_attack_skill_tab(2, 0.5) ? 1 : 0; });
    for (auto& t : askers) t.join();
    EXPECT_EQ(toggles_, 1) << "every asker after the first found the bar switched";
    EXPECT_EQ(ok, 4);
    EXPECT_EQ(game_bar_, 2);
}

TEST_F(SkillBar, ResetForgetsTheBarSoAFirstBarKeyIsPressedWithoutASwitch) {
    combat::remember_attack_skill_tab("second tab");
    combat::reset_attack_skill_state();
    combat::switch_bar_for(1);
    EXPECT_EQ(toggles_, 0);
}

}  // namespace
}  // namespace corvel::testing
