// Settings the engine cannot use: the review at a run's start says each once, by name, with what was
// written and the value the engine's own read then uses; the settings check names the same line and
// its own reads say nothing.
#include <gtest/gtest.h>

#include <functional>

#include "base/text.h"

#include "config/config.h"
#include "config/setting_row.h"
#include "config/setting_table.h"
#include "config/unparsable.h"
#include "restock/stock_pair.h"
#include "combat/combat.h"
#include "combat/skills.h"
#include "configcheck/configcheck.h"
#include "keyboard/keyboard.h"
#include "navigation/map_index.h"
#include "package/game_window.h"
#include "package/run_control.h"
#include "restock/place_settings.h"
#include "temp_dir.h"

namespace corvel::config {
namespace {

// The process-wide store holds only what a case writes; the hook collects what is said. The map data
// knows a city, Brightwater (120 x 90), and a farm, Old Quarry (140 x 140), whose one gate to the city
// lies on its north edge.
class SettingReview : public ::testing::Test {
protected:
    void SetUp() override {
        keyboard::install_hooks();  // the key settings are judged by the keyboard's key table
        combat::install_hooks();    // and the skill keys by combat, which knows the skill bar's tabs
        std::ofstream(maps_ / "index.json") << R"({"by_name": {"brightwater": 12, "old quarry": 102},
            "by_id": {"12": "12 Brightwater.wall", "102": "102 Old Quarry.wall"}})";
        std::ofstream(maps_ / "map_sizes.json") << R"({"12": [120, 90], "102": [140, 140]})";
        std::ofstream(maps_ / "portals.json") << R"({"102": [{"to": 12, "x1": 60, "y1": 0, "x2": 65, "y2": 1}],
            "12": [{"to": 102, "x1": 55, "y1": 88, "x2": 60, "y2": 89}]})";
        navigation::detail::set_map_data_dir_for_tests(maps_.path());
        saved_ = store().snapshot();
        store().replace(Settings{});
        reset_unparsable();
    }
    void TearDown() override {
        navigation::detail::set_map_data_dir_for_tests({});
        store().replace(saved_);
        reset_unparsable();
    }
    testing::TempDir maps_;
    // The restock module's judge of the place settings, as its wiring installs it.
    decltype(place_review_hook().install({})) places_ = place_review_hook().install(
        [](const SettingGetter& get) { return restock::restock_setting_faults(get); });
    std::vector<std::string> said_by_review() {
        std::vector<std::string> said;
        auto seam = unparsable_hook().install([&](const Unparsable& u) { said.push_back(unparsable_line(u)); });
        review_settings();
        return said;
    }
    Settings saved_;
};

struct ReviewCase {
    const char* key;
    const char* value;
    const char* said;                        // "" when nothing is said
    std::function<std::string()> engine_reads;  // the engine's own read, in text form
    const char* engine_uses;
    std::vector<std::pair<const char*, const char*>> beside = {};  // other settings of the file, all usable
};

std::string int_read(const char* key, int64_t fallback) { return std::to_string(get_int(key, fallback)); }
std::string float_read(const char* key, double fallback) { return std::to_string(get_float(key, fallback)); }
std::string bool_read(const char* key, bool fallback) { return get_bool(key, fallback) ? "true" : "false"; }

// The start's key timing step, from the key layer's own timing: the down and up times it leaves, in ms.
std::string timing_applied() {
    keyboard::set_delay(10, 30);
    package::apply_key_timing();
    const auto ms = [](double s) { return std::to_string(static_cast<long long>(s * 1000.0 + 0.5)); };
    return ms(keyboard::delay_down()) + "|" + ms(keyboard::delay_up());
}

// The start's class step, then the character's type as combat and the class checks take it.
std::string class_applied() {
    package::apply_archetype();
    return package::character_type() + " melee=" + get("enable_melee", "unset");
}

// The keys of the attack rotation, in order ("" when the numbered slots make none).
std::string rotation() {
    const auto rot = combat::configured_attack_skills();
    std::string out;
    for (const auto& skill : rot.value_or(std::vector<combat::AttackSkill>{})) out += (out.empty() ? "" : " ") + skill.key;
    return out;
}

const std::vector<ReviewCase>& review_cases() {
    static const auto& cases = *new std::vector<ReviewCase>{
        {"min_hp", "lots", "min_hp lots is not a whole number; the bot uses 25000.",
         [] { return int_read("min_hp", 25000); }, "25000"},
        {"min_hp", "2,500", "min_hp 2,500 is not a whole number; the bot uses 25000.",
         [] { return int_read("min_hp", 25000); }, "25000"},
        {"min_hp", "2500", "", [] { return int_read("min_hp", 25000); }, "2500"},
        {"min_hp_pct", "150", "min_hp_pct 150 is above 100; the bot uses 0.0 (off).",
         [] { return float_read("min_hp_pct", 0.0); }, "0.000000"},
        {"patrol_watchdog_min", "0", "patrol_watchdog_min 0 is below 0.5; the bot uses 20.",
         [] { return float_read("patrol_watchdog_min", 20.0); }, "20.000000"},
        {"patrol_watchdog_min", "2.5", "", [] { return float_read("patrol_watchdog_min", 20.0); }, "2.500000"},
        {"hunt_lone_cap", "-1", "hunt_lone_cap -1 is below 0; the bot uses 45.",
         [] { return int_read("hunt_lone_cap", 45); }, "45"},
        {"enable_repair", "5", "enable_repair 5 is above 2; the bot uses -1 (off).",
         [] { return int_read("enable_repair", -1); }, "-1"},
        // A restock order the file cannot give buys nothing, never the default's 200.
        {"restock_hp_stock", "-5", "restock_hp_stock -5 is below 0; the bot buys none on a restock trip.",
         [] { return std::to_string(restock::stock_pair("hp", [](std::string_view k) { return get(k, ""); }).stock); },
         "0"},
        // A potion key that names no key is the potion's own key, unless another setting gives that key a job.
        {"mp_key", "banana", "mp_key banana is not a key; drinking with key 2, the Large Blue Potion's own key; fix "
         "mp_key.", [] { return get_key("mp_key", "2"); }, "2"},
        {"heal_key", "banana", "heal_key banana is not a key; healing with key 1, the Elixir's own key; fix heal_key.",
         [] { return get_key("heal_key", "1"); }, "1", {{"heal_item", "Elixir"}, {"attack_skill_1_key", "h"}}},
        {"heal_key", "banana", "heal_key banana is not a key; the bot uses no key.",
         [] { return get_key("heal_key", "1"); }, "", {{"attack_skill_1_key", "1@2"}}},
        {"mp_key", "ctrl+", "mp_key ctrl+ is not a key; the bot uses no key.", [] { return get_key("mp_key", "2"); }, "",
         {{"pet_food_key", "2"}}},
        {"pet_food_key", "banana", "pet_food_key banana is not a key; the bot uses no key.",
         [] { return get_key("pet_food_key", "5"); }, ""},
        {"heal_key", "lctrl+1", "", [] { return get_key("heal_key", "1"); }, "lctrl+1"},
        {"heal_key", "", "", [] { return get_key("heal_key", "1"); }, ""},
        {"memory_hp", "ture", "memory_hp ture is not true or false; the bot uses false.",
         [] { return bool_read("memory_hp", true); }, "false"},
        {"enable_pet", "Yes please", "enable_pet Yes please is not true or false; the bot uses false.",
         [] { return bool_read("enable_pet", false); }, "false"},
        {"selfcheck", "off", "", [] { return bool_read("selfcheck", true); }, "false"},
        {"selfcheck", "flase", "selfcheck flase is not true or false; the bot uses false.",
         [] { return bool_read("selfcheck", true); }, "false"},
        {"sounds_enabled", "of", "sounds_enabled of is not true or false; the bot uses false.",
         [] { return bool_read("sounds_enabled", true); }, "false"},
        {"auto_reply", "maybe", "auto_reply maybe is not true or false; the bot uses false.",
         [] { return bool_read("auto_reply", true); }, "false"},
        {"log_level", "verbose", "log_level verbose is not one of quiet, normal, debug; the bot uses normal.",
         [] { return get("log_level", "normal"); }, "verbose"},
        {"farm_stop_after_hours", "two hours",
         "farm_stop_after_hours two hours is not a duration; the bot uses 0 (no limit).",
         [] { return std::to_string(get_hours("farm_stop_after_hours", 0.0)); }, "0.000000"},
        {"farm_stop_after_hours", "6h30", "", [] { return std::to_string(get_hours("farm_stop_after_hours", 0.0)); },
         "6.500000"},
        {"keyboard_delay", "Medium ", "", timing_applied, "14|40"},
        {"keyboard_delay", " 12 | 30", "", timing_applied, "12|30"},
        {"keyboard_delay", "50",
         "keyboard_delay 50 is not low, medium, high or two whole numbers down|up; the bot uses low (10 ms hold, "
         "30 ms pause).",
         timing_applied, "10|30"},
        {"keyboard_delay", "12|x",
         "keyboard_delay 12|x is not low, medium, high or two whole numbers down|up; the bot uses low (10 ms hold, "
         "30 ms pause).",
         timing_applied, "10|30"},
        {"character_class", "Orc", "", class_applied, "melee melee=true"},
        {"character_class", "Elff",
         "character_class Elff is not one of warrior, assassin, ork, orc, priest, sorcerer, sorceror, elf, mage, "
         "hunter; the bot uses no class: a ranged character unless healer, enable_melee or character_type say "
         "otherwise.",
         class_applied, "ranged melee=unset"},
        {"attack_skill_1_key", "hh",
         "attack_skill_1_key hh is not a key; the bot uses the first key of keys_attack.", rotation, "g k",
         {{"attack_skill_2_key", "k"}, {"keys_attack", "g|h"}}},
        {"attack_skill_3_key", "hh", "attack_skill_3_key hh is not a key; the bot uses no key.", rotation, "h k",
         {{"attack_skill_1_key", "h"}, {"attack_skill_2_key", "k"}}},
        {"attack_skill_2_key", "k@2", "", rotation, "h tab2:k", {{"attack_skill_1_key", "h"}}},
        {"attack_skill_2_key", "F5 second tab", "", rotation, "h tab2:f5", {{"attack_skill_1_key", "h"}}},
        {"city_exit_dir", "north", "", [] { return get("city_exit_dir", "up"); }, "north"},
        // Places, against the map data: the city's name, its NPC tiles, the way off the farm.
        {"restock_npc_map", "Brightwatr",
         "restock_npc_map Brightwatr is no map the bot knows; no restock trip can arrive there.",
         [] { return get("restock_npc_map", ""); }, "Brightwatr"},
        {"restock_npc_map", "brightwater", "", [] { return get("restock_npc_map", ""); }, "brightwater"},
        {"storage_y", "167",
         "storage_y 167 is off Brightwater, which is 90 tiles high; the walk to that NPC cannot arrive.",
         [] { return int_read("storage_y", 45); }, "167", {{"restock_npc_map", "Brightwater"}, {"storage_x", "68"}}},
        {"grocer_x", "-3",
         "grocer_x -3 is off Brightwater, which is 120 tiles wide; the walk to that NPC cannot arrive.",
         [] { return int_read("grocer_x", 29); }, "-3", {{"restock_npc_map", "Brightwater"}}},
        {"pharmacy_x", "64", "", [] { return int_read("pharmacy_x", 64); }, "64", {{"restock_npc_map", "Brightwater"}}},
        {"city_exit_dir", "down",
         "city_exit_dir down leads to no gate: Old Quarry has none on that edge; the trip cannot leave the farm that "
         "way.",
         [] { return get("city_exit_dir", "up"); }, "down", {{"farm_map", "Quarry"}}},
        {"city_exit_dir", "down", "", [] { return get("city_exit_dir", "up"); }, "down", {{"farm_map", "Quary"}}},
        {"city_exit_y", "150",
         "city_exit_y 150 is off Old Quarry, which is 140 tiles high; the trip cannot leave the farm from there.",
         [] { return int_read("city_exit_y", 3); }, "150", {{"farm_map", "Quarry"}, {"city_exit_dir", "up"}}},
    };
    return cases;
}

TEST_F(SettingReview, EachUnusableValueIsSaidOnceWithTheValueTheEngineReadUses) {
    for (const ReviewCase& c : review_cases()) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        store().replace(Settings{});
        reset_unparsable();
        set(c.key, std::string(c.value));
        for (const auto& [k, v] : c.beside) set(k, std::string(v));
        const std::vector<std::string> said = said_by_review();
        EXPECT_EQ(said, *c.said ? std::vector<std::string>{c.said} : std::vector<std::string>{});
        // The engine's read after the review says nothing more and uses what the line said.
        std::vector<std::string> later;
        auto seam = unparsable_hook().install([&](const Unparsable& u) { later.push_back(unparsable_line(u)); });
        EXPECT_EQ(c.engine_reads(), c.engine_uses);
        EXPECT_TRUE(later.empty()) << ::testing::PrintToString(later);
        // The settings check names it the same way, and its own reads say nothing.
        const auto findings = configcheck::check();
        const bool named = std::find(findings.problems.begin(), findings.problems.end(), std::string(c.said)) !=
                           findings.problems.end();
        EXPECT_EQ(named, *c.said != '\0');
        EXPECT_TRUE(later.empty()) << ::testing::PrintToString(later);
    }
}

// The check alone, before any review or read, says nothing through the engine's report: "min_hp lots"
// was said twice with two values when the check's own read spoke.
TEST_F(SettingReview, TheSettingsCheckReadsQuietly) {
    set("min_hp", std::string("lots"));
    set("restock_hp_min", std::string("forty"));
    std::vector<std::string> heard;
    auto seam = unparsable_hook().install([&](const Unparsable& u) { heard.push_back(unparsable_line(u)); });
    const auto findings = configcheck::check();
    EXPECT_TRUE(heard.empty()) << ::testing::PrintToString(heard);
    EXPECT_NE(std::find(findings.problems.begin(), findings.problems.end(),
                        "min_hp lots is not a whole number; the bot uses 25000."),
              findings.problems.end());
    EXPECT_NE(std::find(findings.problems.begin(), findings.problems.end(),
                        "restock_hp_min forty is not a whole number; the bot shops below 100, half of "
                        "restock_hp_stock."),
              findings.problems.end());
}

// The classes the settings table accepts are the classes the start gives an archetype.
TEST(SettingTable, TheClassesAcceptedAreTheClassesWithAnArchetype) {
    const SettingRow* row = find_setting("character_class");
    ASSERT_NE(row, nullptr);
    std::vector<std::string> accepted;
    for (const auto& word : text::split(row->accepted, "/")) accepted.push_back(word);
    std::vector<std::string> classes;
    for (const auto& [cls, archetype] : package::class_archetypes()) classes.push_back(cls);
    EXPECT_EQ(accepted, classes);
}

// Numbered slots and restocked goods find their family's row; a key the table lacks finds none.
TEST(SettingTable, KeysFindTheirOwnRowOrTheirFamilys) {
    const std::pair<const char*, const char*> cases[] = {
        {"MIN_HP", "min_hp"},
        {"attack_skill_7_key", "attack_skill_<n>_key"},
        {"buf_skill_1_2_share_cd", "buf_skill_<a>_<b>_share_cd"},
        {"restock_pet_hp_stock", "restock_<item>_stock"},
        {"restock_hp", "restock_<item>"},
        {"hp_potoin_cd", ""},
        {"restock_gold_min", ""},
    };
    for (const auto& [key, row] : cases) {
        const SettingRow* found = find_setting(key);
        EXPECT_EQ(found ? std::string(found->name) : std::string(), row) << key;
    }
    EXPECT_TRUE(std::is_sorted(SETTING_ROWS.begin(), SETTING_ROWS.end(),
                               [](const SettingRow& a, const SettingRow& b) { return a.name < b.name; }));
}

}  // namespace
}  // namespace corvel::config
