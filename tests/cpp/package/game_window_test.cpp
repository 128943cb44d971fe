// open_game_window's focus and class checks, and the class-archetype helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../config/fresh_settings.h"
#include "base/errors.h"
#include "package/char_panel.h"
#include "package/game_window.h"
#include "package/run_control.h"
#include "window/window.h"
#include "../logger/logger_fixture.h"
#include "../platform/fake_platform.h"

namespace pk = corvel::package;
namespace config = corvel::config;

namespace {

TEST(NormClass, TrimsFoldsAndMergesTheTwoSpellings) {
    const std::pair<const char*, const char*> cases[] = {
        {" Orc ", "ork"}, {"SORCEROR", "sorcerer"}, {"Ork", "ork"}, {"Priest", "priest"}, {"", ""}, {"  ", ""}};
    for (const auto& [in, want] : cases) EXPECT_EQ(pk::norm_class(in), want) << in;
}

TEST(CharacterType, ChosenClassThenTypeThenTheOlderSwitches) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        const char* want;
    };
    const std::vector<Case> cases = {
        {{}, "ranged"},
        {{{"character_class", "Orc"}, {"character_type", "healer"}}, "melee"},
        {{{"character_class", "sorceror"}, {"enable_melee", "true"}}, "healer"},
        {{{"character_class", "knight"}, {"character_type", " Melee "}, {"healer", "true"}}, "melee"},
        {{{"character_type", "tank"}, {"healer", "true"}, {"enable_melee", "true"}}, "healer"},
        {{{"character_type", "tank"}, {"enable_melee", "true"}}, "melee"},
    };
    const auto saved = config::store().snapshot();
    for (size_t i = 0; i < cases.size(); ++i) {
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : cases[i].settings) config::set(k, std::string(v));
        EXPECT_EQ(pk::character_type(), cases[i].want) << i;
    }
    config::store().replace(saved);
}

using Table = pk::SpecialClassTable;

TEST(SpecialClassMap, ParsedEntriesReplaceTheDefaultsWhole) {
    const std::pair<const char*, Table> cases[] = {
        {"pyroblast: hunter", {{"pyroblast", {"hunter"}}}},
        {" Vengeance : Ork, ,ORC | junk | suppress:warrior", {{"vengeance", {"ork", "orc"}}, {"suppress", {"warrior"}}}},
        {"a:x|b:y|a:z", {{"a", {"z"}}, {"b", {"y"}}}},  // a later tag replaces the earlier in its place
        {"tag:a:b", {{"tag", {"a:b"}}}},                // only the first ":" splits
        {"empty:", {{"empty", {}}}},
        {"", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(pk::parse_special_class_map(text), want) << text;
    ASSERT_EQ(pk::special_classes().size(), 5u);
    EXPECT_EQ(pk::special_classes()[0], (Table::value_type{"vengeance", {"ork", "orc"}}));
}

TEST(CharPanel, PanelLineAndLoadRowReadings) {
    auto info = pk::parse_char_panel_line(
        "Ranger01,123;Priest;female ; Level 45; upgrading requires 9000 experience; battlefield merit points 12");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->name, "Ranger01");
    EXPECT_EQ(*info->id, 123);
    EXPECT_EQ(*info->cls, "Priest");
    EXPECT_EQ(*info->gender, "female");
    EXPECT_EQ(*info->level, 45);
    EXPECT_EQ(*info->xp_needed, 9000);
    EXPECT_EQ(*info->merit, 12);
    EXPECT_FALSE(pk::parse_char_panel_line(
        "Ranger01,123;Priest;female ; level 45; upgrading requires 9,000 experience; battlefield merit points 12"));
    EXPECT_FALSE(pk::parse_char_panel_line(
        "Ranger 01,123;Priest;female ; level 45; upgrading requires 9000 experience; battlefield merit points 12"));
    EXPECT_EQ(pk::parse_load_row("load 12/40"), (std::pair<int64_t, int64_t>{12, 40}));
    EXPECT_FALSE(pk::parse_load_row("Load 12/40"));
    EXPECT_FALSE(pk::parse_load_row("load 12/40 kg"));
    // Numbers no bag holds are a damaged row, not a reading.
    EXPECT_EQ(pk::parse_load_row("load 2147483647/2147483647"), (std::pair<int64_t, int64_t>{2147483647, 2147483647}));
    EXPECT_FALSE(pk::parse_load_row("load 99999999999999999/1"));
    EXPECT_FALSE(pk::parse_load_row("load 1/2147483648"));
}

// open_game_window with the focus and the panel stubbed; the options check is already done.
class OpenGameWindow : public corvel::testing::LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        config::set("startup_f1_options_checked", std::string("True"));
        install(true, [this] {
            pk::CharInfo c;
            c.cls = panel_class;
            return c;
        });
    }
    void TearDown() override {
        panel_.reset();
        focus_.reset();
        pk::set_startup_focus_grace_until(0.0);
        LoggerTest::TearDown();
    }
    void install(bool focused, std::function<pk::CharInfo()> panel) {
        focus_.reset();
        panel_.reset();
        focus_.emplace(corvel::window::focus_game_hook().install(
            [this, focused](const corvel::window::Hint&, int retries, double delay) {
                focus_calls.emplace_back(retries, delay);
                return focused;
            }));
        panel_.emplace(pk::get_char_info_hook().install(std::move(panel)));
    }
    std::optional<corvel::Hook<bool(const corvel::window::Hint&, int, double)>::Installation> focus_;
    std::optional<corvel::Hook<pk::CharInfo()>::Installation> panel_;
    std::vector<std::string> tagged(const std::string& tag) {
        std::vector<std::string> out;
        for (const auto& l : console_lines())
            if (l.rfind("[" + tag + "]  ", 0) == 0) out.push_back(l.substr(tag.size() + 4));
        return out;
    }

    std::string panel_class = "Warrior";
    std::vector<std::pair<int, double>> focus_calls;
    corvel::testing::FakePlatformScope os;
};

TEST_F(OpenGameWindow, NothingConfiguredAdoptsAMeleeClass) {
    pk::open_game_window();
    EXPECT_EQ(config::get("detected_class"), "warrior");
    EXPECT_EQ(config::get("character_type"), "melee");
    EXPECT_EQ(tagged("class"),
              (std::vector<std::string>{"detected class warrior \u2014 adopting the melee archetype (nothing was configured)"}));
    EXPECT_TRUE(speech_->spoken().empty());
}

TEST_F(OpenGameWindow, ClassMessagesByConfiguration) {
    struct Case {
        const char* panel;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<std::string> lines;
        std::vector<std::string> spoken;
    };
    const std::vector<Case> cases = {
        {"elf", {}, {"class elf -> archetype ranged (config agrees)"}, {}},
        {"sorcerer",
         {{"healer", "true"}},
         {"the game says this character is a sorcerer (ranged) but the config is set up as healer \u2014 keeping the "
          "config, but check it"},
         {"Warning: the game says sorcerer, but the settings are for a healer."}},
        {"Orc", {{"character_class", "orc"}}, {"detected class orc \u2014 adopting the melee archetype (nothing was configured)"}, {}},
        {"sorcerer", {{"character_class", "sorceror"}}, {"class sorcerer -> archetype ranged (config agrees)"}, {}},
        {"Priest",
         {{"character_class", "mage"}},
         {"detected class priest \u2014 adopting the healer archetype (nothing was configured)",
          "the game panel says 'priest' but the settings say 'mage' \u2014 check 'My class' in the client"},
         {"Warning: the game says priest, but your class setting says mage."}},
        {"priest",
         {{"attack_skill_3_special", "Vengeance"}, {"attack_skill_3_key", "4"}, {"attack_skill_1_special", "suppress"},
          {"attack_skill_1_key", "1"}, {"attack_skill_5_special", "suppress"}},
         {"detected class priest \u2014 adopting the healer archetype (nothing was configured)",
          "attack skill 3 is tagged 'vengeance' \u2014 a ork/orc skill \u2014 but this character is a priest. The tag "
          "will never fire; check the settings (special_class_map overrides)."},
         {"Warning: skill 3 is tagged vengeance, but this character is a priest."}},
        {"priest",
         {{"special_class_map", "pyroblast: hunter"}, {"attack_skill_2_special", "suppress"},
          {"attack_skill_2_key", "2"}, {"attack_skill_4_special", "pyroblast"}, {"attack_skill_4_key", "5"}},
         {"detected class priest \u2014 adopting the healer archetype (nothing was configured)",
          "attack skill 4 is tagged 'pyroblast' \u2014 a hunter skill \u2014 but this character is a priest. The tag "
          "will never fire; check the settings (special_class_map overrides)."},
         {"Warning: skill 4 is tagged pyroblast, but this character is a priest."}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        corvel::testing::fresh_settings();
        config::set("startup_f1_options_checked", std::string("True"));
        for (const auto& [k, v] : cases[i].settings) config::set(k, std::string(v));
        corvel::logger::reset();
        console_.clear();
        speech_->record->spoken.clear();
        panel_class = cases[i].panel;
        pk::open_game_window();
        EXPECT_EQ(tagged("class"), cases[i].lines) << i;
        EXPECT_EQ(speech_->spoken(), cases[i].spoken) << i;
    }
}

TEST_F(OpenGameWindow, AnEmptyPanelWritesNothing) {
    panel_class = "  ";
    pk::open_game_window();
    EXPECT_EQ(config::get("detected_class"), std::nullopt);
    EXPECT_TRUE(tagged("class").empty());
}

TEST_F(OpenGameWindow, APanelErrorSkipsTheClassStepsButNotTheOptionsCheck) {
    install(true, []() -> pk::CharInfo { throw corvel::RuntimeError("panel gone"); });
    pk::open_game_window();
    EXPECT_EQ(tagged("class"), (std::vector<std::string>{"class detection skipped (panel gone)"}));
    EXPECT_EQ(focus_calls, (std::vector<std::pair<int, double>>{{15, 1.0}, {10, 0.25}}));
    EXPECT_DOUBLE_EQ(pk::startup_focus_grace_until(), corvel::clock::monotonic() + 2.0);
}

TEST_F(OpenGameWindow, SkippedOptionsCheckLeavesGraceAndFocusAlone) {
    pk::set_startup_focus_grace_until(123.0);
    pk::open_game_window(false);
    config::set("verify_game_options", std::string("false"));
    pk::open_game_window(true);
    EXPECT_EQ(pk::startup_focus_grace_until(), 123.0);
    EXPECT_EQ(focus_calls, (std::vector<std::pair<int, double>>{{15, 1.0}, {15, 1.0}}));
}

TEST_F(OpenGameWindow, NoWindowRaisesBeforeAnyCheck) {
    bool panel_read = false;
    install(false, [&] {
        panel_read = true;
        return pk::CharInfo{};
    });
    try {
        pk::open_game_window();
        ADD_FAILURE() << "no error";
    } catch (const corvel::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Could not find the game window.");
    }
    EXPECT_FALSE(panel_read);
    EXPECT_EQ(focus_calls.size(), 1u);
}

TEST_F(OpenGameWindow, AWindowBehindOthersIsLoggedAndTheCallGoesOn) {
    install(false, [] {
        pk::CharInfo c;
        c.cls = "elf";
        return c;
    });
    os->add("Vellmark", "SunAwtFrame", 5120);
    pk::open_game_window();
    EXPECT_EQ(tagged("corvel"),
              (std::vector<std::string>{
                  "the game window is open but Windows would not bring it to the front \u2014 something else owns the "
                  "foreground. Carrying on: the bot sends keys through the in-game agent and does not need the game "
                  "to be the active window."}));
    EXPECT_EQ(tagged("class").size(), 1u);
}

}  // namespace
