#include "../config/fresh_settings.h"
#include "configcheck/configcheck.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/regex.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "config/unparsable.h"
#include "keyboard/keyboard.h"

namespace cc = corvel::configcheck;
namespace config = corvel::config;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Settings held outside the process store, read with the store's own accessor rules.
class StoreSource : public cc::Source {
public:
    explicit StoreSource(const Pairs& pairs) : store_("/nonexistent/config.ini", "/nonexistent") {
        config::Settings s;
        for (const auto& [k, v] : pairs) s.set(k, v);
        store_.replace(std::move(s));
    }
    std::string get(const std::string& key, const std::string& fallback) override { return store_.get(key, fallback); }
    int64_t get_int(const std::string& key, int64_t fallback) override { return store_.get_int(key, fallback); }
    bool get_bool(const std::string& key, bool fallback) override { return store_.get_bool(key, fallback); }

private:
    config::Store store_;
};

// Every test runs against a known process store (the language lives there) and puts it back after.
class ConfigCheck : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = config::store().snapshot();
        corvel::testing::fresh_settings();
    }
    void TearDown() override { config::store().replace(saved_); }
    static void language(const std::string& code) { config::set("client_language", code); }

    config::Settings saved_;
    bool script_there_ = true;  // the root's respawn script, as a farm's root has it
    corvel::Hook<bool()>::Installation present_ =
        cc::respawn_script_present_hook().install([this] { return script_there_; });
};

const std::string kName =
    "Your character name is still the example. Set it to your character's exact name, or the bot cannot tell who "
    "it is.";

struct Case {
    const char* what;
    Pairs settings;  // char_name is added unless the case sets it
    std::vector<std::string> problems;
    std::vector<std::string> notes;
};

TEST_F(ConfigCheck, EachRuleInEnglish) {
    const std::vector<Case> cases = {
        {"restock threshold equal to target loops", {{"restock_hp_min", "5"}, {"restock_hp_stock", "5"}},
         {"HP (red) potion: it goes shopping below 5 but only refills to 5, so using one sends it shopping again "
          "straight away. Set the refill number to about 10."},
         {}},
        {"target below threshold, fix doubles a big threshold",
         {{"restock_repair_min", "20"}, {"restock_repair_stock", "3"}},
         {"repair toolbox: it goes shopping below 20 but only refills to 3, so using one sends it shopping again "
          "straight away. Set the refill number to about 40."},
         {}},
        {"zero and zero", {{"restock_plasma_min", "0"}, {"restock_plasma_stock", "0"}},
         {"plasma: it goes shopping below 0 but only refills to 0, so using one sends it shopping again straight "
          "away. Set the refill number to about 5."},
         {}},
        {"small gap is a note", {{"restock_hp_min", "20"}, {"restock_hp_stock", "22"}},
         {},
         {"HP (red) potion: only 2 between shopping (20) and full (22), so it will go to the shops very often."}},
        {"gap of five is fine", {{"restock_hp_min", "20"}, {"restock_hp_stock", "25"}}, {}, {}},
        {"disabled good is skipped",
         {{"restock_mp", "false"}, {"restock_mp_min", "5"}, {"restock_mp_stock", "5"}}, {}, {}},
        {"unreadable number means not set", {{"restock_mp_min", "5.0"}, {"restock_mp_stock", "5"}}, {}, {}},
        {"only one of the pair set", {{"restock_pet_hp_min", "5"}}, {}, {}},
        {"goods in table order",
         {{"restock_rice_roll_min", "1"}, {"restock_rice_roll_stock", "2"}, {"restock_pet_mp_min", "3"},
          {"restock_pet_mp_stock", "1"}},
         {"pet MP potion: it goes shopping below 3 but only refills to 1, so using one sends it shopping again "
          "straight away. Set the refill number to about 8."},
         {"pet rice roll: only 1 between shopping (1) and full (2), so it will go to the shops very often."}},
        {"duplicate item key names the first row as b", {{"heal_key", " 1 "}, {"emergency_heal_key", "1"}},
         {"emergency heal key and HP potion key are both set to '1'. One of them will use the other's item."},
         {}},
        {"third row on the same key names the first again",
         {{"mp_key", "q"}, {"repair_key", "q"}, {"pet_food_key", "q"}},
         {"repair key and MP potion key are both set to 'q'. One of them will use the other's item.",
          "rice roll key and MP potion key are both set to 'q'. One of them will use the other's item."},
         {}},
        {"item keys compare with case", {{"heal_key", "F1"}, {"mp_key", "f1"}}, {}, {}},
        {"example character name", {{"char_name", " YourCharacterName "}}, {kName}, {}},
        {"pet care without a pet name", {{"enable_pet", "yes"}, {"pet_name", "  "}},
         {"Pet healing is switched on but no pet name is set, so it will not know which pet to heal or bring "
          "back."},
         {}},
        {"pet care with a name", {{"enable_pet", "1"}, {"pet_name", "Rex"}}, {}, {}},
        {"repeat inside the simple list", {{"keys_attack", "1|2| 1 "}},
         {"Attack skill keys: '1' is set on more than one rotation slot. Each skill needs its own key."}, {}},
        {"repeats across slots, sorted and lower-cased",
         {{"attack_skill_1_key", "Z"}, {"attack_skill_3_key", "b"}, {"attack_skill_5_key", "z"},
          {"attack_skill_10_key", "B"}},
         {"Attack skill keys: 'b' is set on more than one rotation slot. Each skill needs its own key.",
          "Attack skill keys: 'z' is set on more than one rotation slot. Each skill needs its own key."},
         {}},
        {"list key also on a slot is no repeat",
         {{"keys_attack", "1|2"}, {"attack_skill_1_key", "1"}, {"attack_skill_2_key", "2"}}, {}, {}},
        {"simple list ignored once two slots have keys",
         {{"keys_attack", "q|w|Q"}, {"attack_skill_1_key", "e"}, {"attack_skill_2_key", "r"}},
         {"Attack skill keys: 'q' is set on more than one rotation slot. Each skill needs its own key."},
         {"The simple attack-key list still has q, w, q in it, but you have set up the numbered skill slots, and "
          "those win. The list is not used. Nothing is broken — clear it if you want the settings to match."}},
        {"one slot does not override the list", {{"keys_attack", "q|w"}, {"attack_skill_1_key", "e"}}, {}, {}},
        {"leap gouge with relentless slash is a valid pair",
         {{"attack_skill_2_key", "2"}, {"attack_skill_2_special", "Leap Gouge"}, {"attack_skill_3_key", "3"},
          {"attack_skill_3_special", " relentless slash"}},
         {},
         {}},
        {"a third tag conflicts",
         {{"attack_skill_2_key", "2"}, {"attack_skill_2_special", "Leap Gouge"}, {"attack_skill_3_key", "3"},
          {"attack_skill_3_special", "relentless slash"}, {"attack_skill_4_key", "4"},
          {"attack_skill_4_special", "Arc Storm"}},
         {"Two or more class skills are tagged that cannot belong to one character together (arc storm, leap "
          "gouge, relentless slash). Only Leap Gouge plus Relentless Slash make a valid pair."},
         {}},
        {"a tag on a slot without a key is ignored",
         {{"attack_skill_2_key", "2"}, {"attack_skill_2_special", "leap gouge"}, {"attack_skill_4_special", "x"}},
         {},
         {}},
        {"slot 1 tags do not count",
         {{"attack_skill_1_key", "1"}, {"attack_skill_1_special", "x"}, {"attack_skill_2_key", "2"},
          {"attack_skill_2_special", "y"}},
         {},
         {}},
        {"kidney strike on the slot's own key",
         {{"attack_skill_2_key", "2"}, {"attack_skill_2_special", "leap gouge"},
          {"attack_skill_2_kidney_strike_key", " 2"}},
         {"The Kidney Strike key '2' is also used by another skill. It must be its own key."},
         {}},
        {"kidney strike on a simple-list key",
         {{"keys_attack", "T"}, {"attack_skill_2_key", "2"}, {"attack_skill_2_special", "leap gouge"},
          {"attack_skill_2_kidney_strike_key", "t"}},
         {"The Kidney Strike key 't' is also used by another skill. It must be its own key."},
         {}},
        {"kidney strike on a free key", {{"attack_skill_2_key", "2"}, {"attack_skill_2_special", "leap gouge"},
                                         {"attack_skill_2_kidney_strike_key", "k"}},
         {},
         {}},
        {"kidney strike only for leap gouge", {{"attack_skill_2_key", "2"}, {"attack_skill_2_special", "other"},
                                               {"attack_skill_2_kidney_strike_key", "2"}},
         {},
         {}},
        {"danger level not below heal level", {{"min_hp", "50"}, {"heal_panic_hp", "50"}},
         {"The danger HP level (50) is not below the normal heal level (50). It should be well under it - that is "
          "the level that means 'things have gone wrong', so try about 16."},
         {}},
        {"panic fix never below one", {{"min_hp", "2"}, {"heal_panic_hp", "9"}},
         {"The danger HP level (9) is not below the normal heal level (2). It should be well under it - that is "
          "the level that means 'things have gone wrong', so try about 1."},
         {}},
        {"heal level 0 disables the rule", {{"min_hp", "0"}, {"heal_panic_hp", "50"}}, {}, {}},
        {"danger below heal is fine", {{"min_hp", "50"}, {"heal_panic_hp", "20"}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pairs settings = c.settings;
        bool has_name = false;
        for (const auto& [k, v] : settings) has_name |= (k == "char_name");
        if (!has_name) settings.emplace_back("char_name", "Aldric");
        StoreSource src(settings);
        const cc::Findings f = cc::check(&src);
        EXPECT_EQ(f.problems, c.problems);
        EXPECT_EQ(f.notes, c.notes);
    }
}

// What a new user gets wrong and the bot would otherwise take silently: a number setting written as
// words (its default is used instead) and a key one typo away from a setting (it does nothing).
TEST_F(ConfigCheck, NamesValuesThatAreNoNumberAndKeysOneTypoFromASetting) {
    struct Row {
        const char* what;
        Pairs settings;
        std::vector<std::string> expected;  // beside the character-name problem
    };
    const std::vector<Row> rows = {
        {"a word for a whole number", {{"min_hp", "lots"}}, {"min_hp lots is not a whole number; the bot uses 25000."}},
        {"a word for a decimal", {{"regen_timeout", "three"}}, {"regen_timeout three is not a number; the bot uses 2.0."}},
        {"a decimal where a decimal is read", {{"patrol_watchdog_min", "2.5"}}, {}},
        {"a port that is no port", {{"agent_port", "4893O"}}, {"agent_port 4893O is not a port; the bot will not start."}},
        {"numbers and an empty value are fine", {{"min_hp", " 9000 "}, {"regen_timeout", "2.5"}, {"heal_panic_hp", ""}},
         {}},
        {"one letter too many", {{"min_hpp", "9000"}},
         {"'min_hpp' is not a setting the bot knows, so it does nothing. Did you mean min_hp?"}},
        {"one letter missing in a numbered slot", {{"attack_skil_1_key", "1"}},
         {"'attack_skil_1_key' is not a setting the bot knows, so it does nothing. Did you mean "
          "attack_skill_1_key?"}},
        {"every numbered slot and restock slot is a setting",
         {{"attack_skill_7_key", "u"}, {"restock_hp_min", "5"}, {"restock_hp_stock", "50"}}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : r.settings) config::set(k, v);
        const auto f = cc::check();
        std::vector<std::string> rest;
        for (const auto& p : f.problems)
            if (p != kName) rest.push_back(p);
        EXPECT_EQ(rest, r.expected);
    }
}

// A mute, stop, pause or status key the bot cannot read is a settings problem, named with the key the
// listener then watches: the row's default, never no key (the stop key is the user's one way to end a
// run from any window). A blank one means the default and a good one is used as written: neither is a
// problem, and "Settings look fine." is said only then.
TEST_F(ConfigCheck, HotkeysTheBotCannotReadAreProblemsNamingTheDefaultKeyUsed) {
    corvel::keyboard::install_hooks();  // the hotkeys' own parse judges them
    struct Row {
        const char* setting;
        const char* value;
        const char* problem;  // "": none
        const char* watched;  // the text the listener parses
    };
    const Row rows[] = {
        {"mute_hotkey", "ctrl+nosuchkey", "mute_hotkey ctrl+nosuchkey is not a key; the bot uses Ctrl+F11.", "ctrl+f11"},
        {"mute_hotkey", "", "", "ctrl+f11"},
        {"mute_hotkey", "alt+m", "", "alt+m"},
        {"stop_hotkey", "ctrl+banana", "stop_hotkey ctrl+banana is not a key; the bot uses Ctrl+F10.", "ctrl+f10"},
        {"stop_hotkey", "  ", "", "ctrl+f10"},
        {"stop_hotkey", "shift+f1", "", "shift+f1"},
        {"pause_hotkey", "ctrl+f99", "pause_hotkey ctrl+f99 is not a key; the bot uses Ctrl+F9.", "ctrl+f9"},
        {"pause_hotkey", "", "", "ctrl+f9"},
        {"pause_hotkey", "rctrl + F9", "", "rctrl + F9"},
        {"status_hotkey", "+", "status_hotkey + is not a key; the bot uses Ctrl+F8.", "ctrl+f8"},
        {"status_hotkey", "", "", "ctrl+f8"},
        {"status_hotkey", "win+s", "", "win+s"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.setting) + " = '" + r.value + "'");
        corvel::testing::fresh_settings();
        config::set("char_name", std::string("Aldric"));
        config::set(r.setting, std::string(r.value));
        config::reset_unparsable();
        const std::vector<std::string> problems =
            *r.problem ? std::vector<std::string>{r.problem} : std::vector<std::string>{};
        EXPECT_EQ(cc::check().problems, problems);
        EXPECT_EQ(cc::summary(), *r.problem ? "1 problem(s) with the settings. " + std::string(r.problem)
                                            : std::string("Settings look fine."));
        config::forget_told_by_check();
        EXPECT_EQ(config::get_hotkey(r.setting), r.watched);
        std::vector<std::string> noted;  // what the listener's read says: the check's line, or nothing
        for (const config::Unparsable& u : config::unparsable_values()) noted.push_back(config::unparsable_line(u));
        EXPECT_EQ(noted, problems);
    }
    config::reset_unparsable();
}

TEST_F(ConfigCheck, ProblemsComeInRuleOrder) {
    StoreSource src({{"min_hp", "10"},
                     {"heal_panic_hp", "10"},
                     {"keys_attack", "1|1"},
                     {"heal_key", "1"},
                     {"mp_key", "1"},
                     {"restock_hp_min", "5"},
                     {"restock_hp_stock", "1"}});
    const auto f = cc::check(&src);
    ASSERT_EQ(f.problems.size(), 5u);
    const std::vector<std::string> starts = {"HP (red) potion: it goes", "MP potion key and HP potion key",
                                             "Your character name", "Attack skill keys: '1'", "The danger HP level"};
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(f.problems[i].rfind(starts[i], 0), 0u) << f.problems[i];
}

TEST_F(ConfigCheck, EmptyStoreGivesOnlyTheNameProblemAndItsSummary) {
    const auto f = cc::check();
    EXPECT_EQ(f.problems, std::vector<std::string>{kName});
    EXPECT_TRUE(f.notes.empty());
    EXPECT_EQ(cc::summary(), "1 problem(s) with the settings. " + kName);
}

TEST_F(ConfigCheck, AMissingRespawnScriptIsSaidForTheStoreOnly) {
    config::set("char_name", "Aldric");
    script_there_ = false;
    const std::string missing = "There is no respawn script, scripts/mortal.py, so a character that dies stays dead.";
    EXPECT_EQ(cc::check().notes, std::vector<std::string>{missing});
    EXPECT_EQ(cc::summary(), missing);
    StoreSource elsewhere(Pairs{{"char_name", "Aldric"}});
    EXPECT_TRUE(cc::check(&elsewhere).notes.empty()) << "settings held elsewhere say nothing of this root";
}

TEST_F(ConfigCheck, SummaryLines) {
    StoreSource fine(Pairs{{"char_name", "Aldric"}});
    EXPECT_EQ(cc::summary(&fine), "Settings look fine.");

    StoreSource noted({{"char_name", "Aldric"}, {"restock_hp_min", "20"}, {"restock_hp_stock", "22"},
                       {"restock_mp_min", "20"}, {"restock_mp_stock", "21"}});
    EXPECT_EQ(cc::summary(&noted),
              "HP (red) potion: only 2 between shopping (20) and full (22), so it will go to the shops very often.");

    // Five problems (four duplicate keys and the name): the count, then the first three by default; a
    // limit of none spells out all, a negative limit drops from the end.
    StoreSource five_b({{"heal_key", "a"}, {"mp_key", "a"}, {"pet_heal_key", "a"}, {"pet_mp_key", "a"},
                        {"repair_key", "a"}});
    const auto p = cc::check(&five_b).problems;
    ASSERT_EQ(p.size(), 5u);
    const std::string count = "5 problem(s) with the settings. ";
    EXPECT_EQ(cc::summary(&five_b), count + p[0] + " " + p[1] + " " + p[2]);
    EXPECT_EQ(cc::summary(&five_b, std::nullopt), count + p[0] + " " + p[1] + " " + p[2] + " " + p[3] + " " + p[4]);
    EXPECT_EQ(cc::summary(&five_b, 0), count);
    EXPECT_EQ(cc::summary(&five_b, -4), count + p[0]);
    EXPECT_EQ(cc::summary(&five_b, 99), cc::summary(&five_b, std::nullopt));
}

TEST_F(ConfigCheck, LanguageComesFromTheStoreAndFallsBackToEnglish) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "en"}, {"es", "es"}, {"pt-BR", "pt"}, {"  AR ", "ar"}, {"Spanish", "en"},
        {"Portuguese", "en"}, {"fr", "en"}, {"EN-us", "en"}, {"e", "en"},
    };
    for (const auto& [value, code] : cases) {
        language(value);
        EXPECT_EQ(cc::lang(), code) << "'" << value << "'";
    }
    // A source of its own does not change the language: only the store's value counts.
    language("es");
    StoreSource src({{"client_language", "pt"}, {"char_name", "Aldric"}});
    EXPECT_EQ(cc::summary(&src), "Los ajustes están bien.");
}

TEST_F(ConfigCheck, GivenTextsOfEveryLanguageByteForByte) {
    struct Lang {
        std::string code, ok, count3, kidney;
    };
    const std::vector<Lang> langs = {
        {"en", "Settings look fine.", "3 problem(s) with the settings. ",
         "The Kidney Strike key 'x' is also used by another skill. It must be its own key."},
        {"ar", "الإعدادات تبدو سليمة.", "3 مشكلة في الإعدادات. ",
         "مفتاح Kidney Strike 'x' مستخدم أيضًا لمهارة أخرى. يجب أن يكون مفتاحًا خاصًا به."},
        {"es", "Los ajustes están bien.", "3 problema(s) con los ajustes. ",
         "La tecla de Kidney Strike 'x' también la usa otra habilidad. Debe ser una tecla propia."},
        {"pt", "As configurações estão bem.", "3 problema(s) nas configurações. ",
         "A tecla de Kidney Strike 'x' também é usada por outra habilidade. Deve ser uma tecla própria."},
    };
    for (const auto& l : langs) {
        SCOPED_TRACE(l.code);
        language(l.code);
        EXPECT_EQ(cc::say("ok"), l.ok);
        EXPECT_EQ(cc::say("count", {{"n", "3"}}), l.count3);
        EXPECT_EQ(cc::say("kidneykey", {{"key", "x"}}), l.kidney);
    }
}

TEST_F(ConfigCheck, LabelsFollowTheLanguage) {
    StoreSource src({{"char_name", "Aldric"}, {"restock_hp_min", "5"}, {"restock_hp_stock", "5"},
                     {"heal_key", "1"}, {"pet_food_key", "1"}});
    language("es");
    auto f = cc::check(&src);
    ASSERT_EQ(f.problems.size(), 2u);
    EXPECT_EQ(f.problems[0].rfind("poción de vida (roja): ", 0), 0u) << f.problems[0];
    EXPECT_EQ(f.problems[1], "tecla del rollo de arroz y tecla de poción de vida están ambas puestas en '1'. Una de "
                             "ellas usará el objeto de la otra.");
    language("ar");
    f = cc::check(&src);
    EXPECT_EQ(f.problems[0].rfind("جرعة الصحة (الحمراء): ", 0), 0u) << f.problems[0];
    EXPECT_NE(f.problems[1].find("مفتاح لفافة الأرز"), std::string::npos);
    EXPECT_NE(f.problems[1].find("مفتاح جرعة الصحة"), std::string::npos);
    language("pt");
    f = cc::check(&src);
    EXPECT_EQ(f.problems[0].rfind("poção de vida (vermelha): ", 0), 0u) << f.problems[0];
}

// Every translation must fill from the same values as the English text, or a finding would silently
// fall back to English.
TEST_F(ConfigCheck, EveryTranslationHasTheEnglishPlaceholdersAndSkillNames) {
    const corvel::Regex field(R"(\{(\w+)\})");
    auto names = [&](std::string_view text) {
        std::set<std::string> out;
        for (const auto& m : field.finditer(std::string(text))) out.insert(m.group(1));
        return out;
    };
    for (const auto& msg : cc::messages()) {
        SCOPED_TRACE(std::string(msg.key));
        ASSERT_FALSE(msg.text.empty());
        const auto english = names(msg.text[0]);
        for (size_t i = 1; i < msg.text.size(); ++i) {
            EXPECT_FALSE(msg.text[i].empty());
            EXPECT_EQ(names(msg.text[i]), english) << cc::ORDER[i];
            cc::Values v;
            for (const auto& n : english) v.emplace_back(n, "X");
            EXPECT_NO_THROW(cc::fill(msg.text[i], v));
            for (std::string_view skill : {"Leap Gouge", "Relentless Slash", "Kidney Strike"})
                EXPECT_EQ(msg.text[0].find(skill) != std::string_view::npos,
                          msg.text[i].find(skill) != std::string_view::npos)
                    << skill << " in " << cc::ORDER[i];
        }
    }
    for (const auto& item : cc::restock_items())
        for (auto label : item.label) EXPECT_FALSE(label.empty()) << item.slot;
    for (const auto& key : cc::key_fields())
        for (auto label : key.label) EXPECT_FALSE(label.empty()) << key.key;
}

TEST_F(ConfigCheck, SayFallsBackToTheKeyAndToEnglish) {
    language("es");
    EXPECT_EQ(cc::say("no-such-message"), "no-such-message");
    // A missing value fails both texts: the error reaches the caller.
    EXPECT_THROW(cc::say("loop", {{"item", "x"}}), corvel::KeyError);
}

TEST_F(ConfigCheck, PickUsesEnglishWhenTheEntryIsMissingOrEmpty) {
    language("pt");
    EXPECT_EQ(cc::pick(std::vector<std::string_view>{"en", "ar", "es", "pt"}), "pt");
    EXPECT_EQ(cc::pick(std::vector<std::string_view>{"en", "ar", "es", ""}), "en");
    EXPECT_EQ(cc::pick(std::vector<std::string_view>{"en", "ar"}), "en");
}

TEST(ConfigCheckFill, FormatRules) {
    EXPECT_EQ(cc::fill("{a} and {b}", {{"a", "1"}, {"b", "two"}}), "1 and two");
    EXPECT_EQ(cc::fill("{{a}} {a}", {{"a", "x"}}), "{a} x");
    EXPECT_EQ(cc::fill("plain", {}), "plain");
    EXPECT_THROW(cc::fill("{missing}", {}), corvel::KeyError);
    EXPECT_THROW(cc::fill("open {a", {{"a", "x"}}), corvel::ValueError);
    EXPECT_THROW(cc::fill("close }", {}), corvel::ValueError);
}

// Errors of a source pass straight through.
TEST_F(ConfigCheck, AccessorErrorsReachTheCaller) {
    struct Failing : cc::Source {
        std::string get(const std::string&, const std::string&) override { throw corvel::OSError("gone"); }
        int64_t get_int(const std::string&, int64_t f) override { return f; }
        bool get_bool(const std::string&, bool f) override { return f; }
    } failing;
    EXPECT_THROW(cc::check(&failing), corvel::OSError);
    EXPECT_THROW(cc::summary(&failing), corvel::OSError);
}

}  // namespace
