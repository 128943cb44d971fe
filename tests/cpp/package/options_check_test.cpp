// The game-options check: the state reader and line matchers, the specs a character needs, and the
// menu walk against a fake options menu that answers the keys the check sends.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/menu_flags.h"
#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "package/options_check.h"
#include "package/pump.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"
#include "../base/seams.h"
#include "../logger/logger_fixture.h"
#include "../platform/fake_platform.h"

namespace pk = corvel::package;
namespace config = corvel::config;
namespace speech = corvel::speech;

namespace {

constexpr const char* kQuantity = "Read quantity and name when using items";
constexpr const char* kSwap = "Swap hot keys for follow enemy attack and stationary attack";
constexpr const char* kLock = "Automatically lock a new target when pressing an attack skill";
constexpr const char* kMain = "Enable NVDA as main voice library";
constexpr const char* kSecond = "Enable NVDA as secondary voice library";
constexpr const char* kDealt = "Read damage dealt";
constexpr const char* kTaken = "Read damage taken";

TEST(F1State, NegativeWordsWinOverThePositivesTheyContain) {
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"Read damage taken, checked", true},       {"Read damage taken, not checked", false},
        {"x UNSELECTED", false},                    {"x selected", true},
        {"x unchecked", false},                     {"x Not Selected", false},
        {"Read damage taken", std::nullopt},        {"", std::nullopt},
        {"checkedness aside", true},  // a substring test, not a word test
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(pk::f1_selected_state(line), want) << line;
}

TEST(F1Line, NormalisedToLowerLettersDigitsAndSingleBlanks) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Read-Damage:  taken!! ", "read damage taken"},
        {"NVDA (main) voice; library", "nvda main voice library"},
        {"Élan 2x", "lan 2x"},
        {" ;; ", ""},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(pk::norm_f1_line(line), want) << line;
}

TEST(F1Matchers, EachLabelSpokenVerbatimSettlesOnlyItsOwnOption) {
    using M = pk::F1LineMatcher;
    const std::vector<std::pair<const char*, M>> matchers = {
        {kQuantity, &pk::is_read_quantity_line},     {kSwap, &pk::is_follow_attack_swap_line},
        {kLock, &pk::is_auto_lock_attack_skill_line}, {kMain, &pk::is_nvda_main_voice_line},
        {kSecond, &pk::is_nvda_secondary_voice_line}, {kDealt, &pk::is_read_damage_dealt_line},
        {kTaken, &pk::is_read_damage_taken_line},
    };
    for (const auto& [label, _] : matchers) {
        const std::string line = std::string(label) + ", not checked";
        for (const auto& [owner, match] : matchers) EXPECT_EQ(match(line), owner == label) << line << " / " << owner;
    }
}

TEST(F1Matchers, WordingVariantsTheGameMayUse) {
    struct Case {
        const char* line;
        pk::F1LineMatcher match;
        bool want;
    };
    const Case cases[] = {
        {"Swap hotkeys for following enemy attack and stationary attack: on", &pk::is_follow_attack_swap_line, true},
        {"swap-hot-key follow/stationary attack", &pk::is_follow_attack_swap_line, true},
        {"Swap hot keys for stationary attack", &pk::is_follow_attack_swap_line, false},  // no follow
        {"Hot keys for follow and stationary attack", &pk::is_follow_attack_swap_line, false},  // no swap
        {"Automatic lock of a new target when pressing an attack skill in its direction",
         &pk::is_auto_lock_attack_skill_line, true},
        {"Lock a new target when pressing an attack skill", &pk::is_auto_lock_attack_skill_line, false},
        {"NVDA main voice library or secondary voice library", &pk::is_nvda_main_voice_line, false},
        {"NVDA main voice library or secondary voice library", &pk::is_nvda_secondary_voice_line, true},
        {"Read the quantity and name when using items", &pk::is_read_quantity_line, true},
        {"Read damage-dealt", &pk::is_read_damage_dealt_line, true},
        {"", &pk::is_read_damage_taken_line, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.match(c.line), c.want) << c.line;
}

std::vector<std::string> ids(const std::vector<pk::F1OptionSpec>& specs) {
    std::vector<std::string> out;
    for (const auto& s : specs) out.push_back(s.id + (s.desired ? "+" : "-"));
    return out;
}

TEST(F1Specs, ArchetypeAndSpecialTagsDecideWhatIsWanted) {
    const std::vector<std::string> five_on = {"read_quantity+", "follow_attack_swap+", "auto_lock_attack_skill+",
                                              "nvda_main_voice+", "nvda_secondary_voice+"};
    EXPECT_EQ(ids(pk::f1_option_specs("ranged", {"leap gouge"})), five_on);
    EXPECT_EQ(ids(pk::f1_option_specs("healer", {})), five_on);
    auto melee = ids(pk::f1_option_specs("melee", {"suppress"}));
    EXPECT_EQ(melee, (std::vector<std::string>{"read_quantity+", "follow_attack_swap-", "auto_lock_attack_skill+",
                                               "nvda_main_voice+", "nvda_secondary_voice+", "read_damage_dealt+",
                                               "read_damage_taken-"}));
    EXPECT_EQ(ids(pk::f1_option_specs("melee", {"vengeance"})).back(), "read_damage_taken+");
    EXPECT_EQ(ids(pk::f1_option_specs("ranged", {"pyroblast"})).size(), 7u);
}

// ---- the walk ------------------------------------------------------------------------------------

// The game's options menu behind SendInput: F1 opens it and says the row under the cursor (or every
// row, with speak_all_on_open), s/w move and say the row, Enter switches it, Esc closes it.
struct FakeMenu {
    struct Row {
        std::string label;
        std::optional<bool> on;  // none: spoken without a state word
    };
    std::vector<Row> rows;
    bool open = false;
    bool speak_all_on_open = false;
    int cursor = 0;
    std::vector<std::string> keys;  // key-downs by name, in order

    std::string line(const Row& r) const {
        if (!r.on) return r.label;
        return r.label + (*r.on ? ", checked" : ", not checked");
    }
    int count(const std::string& key) const { return static_cast<int>(std::count(keys.begin(), keys.end(), key)); }
};

class OptionsWalk : public corvel::testing::LoggerTest {
protected:
    void SetUp() override {
        LoggerTest::SetUp();
        corvel::agentlink::stop();
        corvel::keyboard::set_delay(0, 0);
        corvel::keyboard::set_background_mode(false);
        os->fg = os->add("Vellmark", "SunAwtFrame", 5120);
        pk::pump::set_sleep_for_tests([this](double s) { clock_->advance(s); });
        seams_.install(corvel::clock::sleep_hook(), [this](double s) { clock_->advance(s); });
        flush_history();
        corvel::actions::set_suppress_auto_menu_close(false);
        config::set("character_class", std::string("warrior"));
        os->input_result = [this](const corvel::platform::KeyInput& in) {
            if (!(in.flags & corvel::keyboard::KEYEVENTF_KEYUP)) react(in.vk);
            return 1u;
        };
    }
    void TearDown() override {
        os->input_result = nullptr;
        pk::pump::set_sleep_for_tests(nullptr);
        seams_.restore_all();
                flush_history();
        corvel::actions::set_suppress_auto_menu_close(false);  // the closer's tests expect it off
        LoggerTest::TearDown();
    }

    // Every test's manual clock starts at the same reading: push older tests' lines out of the
    // history with routine status lines, which the check ignores.
    static void flush_history() {
        for (size_t i = 0; i < speech::HISTORY_SIZE; ++i) speech::inject("71818; 71818");
    }
    void say(const std::string& text) {
        clock_->advance(0.001);  // the reply comes after the press
        speech::inject(text);
    }
    void react(int vk) {
        static const std::pair<int, const char*> names[] = {{112, "f1"}, {83, "s"}, {87, "w"}, {13, "enter"}, {27, "esc"}};
        std::string name = "?";
        for (const auto& [code, n] : names)
            if (code == vk) name = n;
        menu.keys.push_back(name);
        if (name == "f1") {
            menu.open = true;
            menu.cursor = 0;
            if (menu.speak_all_on_open)
                for (const auto& r : menu.rows) say(menu.line(r));
            else
                say(menu.line(menu.rows[0]));
        } else if (!menu.open) {
        } else if (name == "s" || name == "w") {
            menu.cursor = std::clamp(menu.cursor + (name == "s" ? 1 : -1), 0, static_cast<int>(menu.rows.size()) - 1);
            say(menu.line(menu.rows[menu.cursor]));
        } else if (name == "enter") {
            auto& r = menu.rows[menu.cursor];
            if (r.on) r.on = !*r.on;
        } else if (name == "esc") {
            menu.open = false;
        }
    }
    bool logged(const std::string& line) {
        for (const auto& l : console_lines())
            if (l == "[settings]  " + line) return true;
        return false;
    }

    corvel::testing::FakePlatformScope os;
    corvel::testing::Seams seams_;
    FakeMenu menu;
};

TEST_F(OptionsWalk, OneEnterPerWrongOptionThenTheFlagSkipsTheNextCheck) {
    menu.rows = {{"Show player names", true}, {kQuantity, false}, {kSwap, true}, {"Play music", true},
                 {kLock, true},                {kMain, true},      {kSecond, false}};
    pk::ensure_follow_attack_hotkey_mode();
    EXPECT_EQ(menu.count("enter"), 3);  // quantity on, swap off (melee), secondary voice on
    EXPECT_EQ(menu.rows[1].on, true);
    EXPECT_EQ(menu.rows[2].on, false);
    EXPECT_EQ(menu.rows[6].on, true);
    EXPECT_EQ(menu.count("w"), 0);  // settled on the way down
    ASSERT_FALSE(menu.keys.empty());
    EXPECT_EQ(menu.keys.back(), "esc");
    EXPECT_FALSE(menu.open);
    EXPECT_TRUE(logged("Checking startup F1 options for melee (swap desired=False)."));
    EXPECT_TRUE(logged(std::string("F1 option set: ") + kSwap + " -> False"));
    EXPECT_TRUE(logged(std::string("F1 option already correct: ") + kLock + " (True)"));
    EXPECT_TRUE(logged("Startup F1 options verified."));
    EXPECT_EQ(config::get("startup_f1_options_checked", ""), "True");
    EXPECT_FALSE(corvel::actions::suppress_auto_menu_close());
    EXPECT_EQ(corvel::shared_state::detail::pause_depth(), 0);

    menu.keys.clear();
    pk::ensure_follow_attack_hotkey_mode();
    EXPECT_TRUE(menu.keys.empty());
}

TEST_F(OptionsWalk, LinesSpokenAsTheMenuOpensSettleItWithoutWalking) {
    config::set("character_class", std::string("mage"));
    menu.speak_all_on_open = true;
    menu.rows = {{kQuantity, true}, {kSwap, true}, {kLock, true}, {kMain, true}, {kSecond, true}};
    pk::ensure_follow_attack_hotkey_mode();
    EXPECT_EQ(menu.keys, (std::vector<std::string>{"f1", "esc"}));
    EXPECT_TRUE(logged("Startup F1 options verified."));
}

TEST_F(OptionsWalk, OnlyFlagTrueSkips) {
    for (const char* v : {"true", "1"}) {
        menu.keys.clear();
        config::set("startup_f1_options_checked", std::string(v));
        menu.rows = {{kQuantity, true}};
        pk::ensure_follow_attack_hotkey_mode();  // incomplete: the rest is never heard
        ASSERT_FALSE(menu.keys.empty());
        EXPECT_EQ(menu.keys.front(), "f1") << v;
    }
}

TEST_F(OptionsWalk, UnheardOptionsUseBothWalksAndWriteNoFlag) {
    config::set("character_class", std::string("elf"));
    config::set("attack_skill_2_special", std::string("Pyroblast"));
    config::set("attack_skill_2_key", std::string("3"));
    menu.rows = {{kQuantity, true}, {kLock, true}, {kMain, true}, {kSecond, true}, {kDealt, true}, {kTaken, true}};
    pk::ensure_follow_attack_hotkey_mode();
    EXPECT_EQ(menu.count("s"), pk::F1_WALK_STEPS);
    EXPECT_EQ(menu.count("w"), pk::F1_WALK_STEPS);
    EXPECT_EQ(menu.count("enter"), 1);  // damage taken switched off: pyroblast without vengeance
    ASSERT_FALSE(menu.keys.empty());
    EXPECT_EQ(menu.keys.back(), "esc");
    EXPECT_TRUE(logged(std::string("Startup F1 options incomplete; missing: ") + kSwap));
    EXPECT_EQ(config::get("startup_f1_options_checked"), std::nullopt);
}

TEST_F(OptionsWalk, ALineWithoutStateStaysMissingUntilHeardWithOne) {
    config::set("character_class", std::string("mage"));
    menu.rows = {{kQuantity, std::nullopt}, {kSwap, true}, {kLock, true}, {kMain, true}, {kSecond, true},
                 {kQuantity, true}};
    pk::ensure_follow_attack_hotkey_mode();
    EXPECT_TRUE(logged(std::string("F1 option state unclear for ") + kQuantity + ": '" + kQuantity + "'"));
    EXPECT_TRUE(logged(std::string("F1 option already correct: ") + kQuantity + " (True)"));
    EXPECT_TRUE(logged("Startup F1 options verified."));
    EXPECT_EQ(menu.count("enter"), 0);
}

TEST_F(OptionsWalk, ARunStoppedMidWalkStillClosesTheMenuAndRestoresTheFlags) {
    corvel::actions::set_suppress_auto_menu_close(true);  // the earlier value comes back, whatever it was
    menu.rows = {{kQuantity, true}, {kSwap, true}, {kLock, true}};
    int presses = 0;
    auto pump = corvel::shared_state::abort_pump_hook().install([&] {
        if (++presses == 3) throw corvel::ScriptExit{"Script aborted by user.", 1};
    });
    EXPECT_THROW(pk::ensure_follow_attack_hotkey_mode(), corvel::ScriptExit);
    EXPECT_TRUE(corvel::actions::suppress_auto_menu_close());
    EXPECT_EQ(corvel::shared_state::detail::pause_depth(), 0);
    ASSERT_FALSE(menu.keys.empty());
    EXPECT_EQ(menu.keys.back(), "esc");
    EXPECT_FALSE(menu.open);
}

}  // namespace
