// Which keys are special: dedicated settings outrank tagged slots, keys compare by their normal form.
#include "../config/fresh_settings.h"
#include "procs_fixture.h"
#include "combat/combat.h"
#include "keyboard/keyboard.h"

namespace corvel::testing {
namespace {

using Settings = std::map<std::string, std::string>;
using Pair = std::optional<std::pair<std::string, std::string>>;

// Keys are judged as a loaded package judges them: by the keyboard's key table, the skill keys by
// combat, which knows the skill bar's second tab. Installed here, so no earlier test decides which.
class ProcKeys : public ProcsTest {
protected:
    void SetUp() override {
        ProcsTest::SetUp();
        keyboard::install_hooks();
        combat::install_hooks();
    }
};

TEST_F(ProcKeys, NothingConfiguredIsNothingSpecial) {
    EXPECT_TRUE(procs::configured_names().empty());
    for (const char* k : {"", "3", "q", "   "}) EXPECT_EQ(procs::special_for_key(k), "") << k;
    for (const auto& d : procs::DEDICATED_KEYS) EXPECT_EQ(procs::configured_special(d.tag), "") << d.tag;
    EXPECT_EQ(procs::leap_pair(), Pair());
}

TEST_F(ProcKeys, LookupsFollowTheirPrecedence) {
    struct Case {
        const char* what;
        Settings settings;
        std::vector<std::pair<std::string, std::string>> special_of_tag;  // tag -> configured_special
        std::vector<std::pair<std::string, std::string>> tag_of_key;      // key -> special_for_key
        std::set<std::string> names;
    } cases[] = {
        {"a dedicated key outranks a tagged slot",
         {{"pyroblast_key", "3"}, {"attack_skill_4_key", "5"}, {"attack_skill_4_special", "pyroblast"}},
         {{"pyroblast", "3"}}, {{"5", "pyroblast"}, {"3", "pyroblast"}}, {"pyroblast"}},
        {"the first tagged slot wins",
         {{"attack_skill_3_key", "e"}, {"attack_skill_3_special", "vengeance"},
          {"attack_skill_6_key", "r"}, {"attack_skill_6_special", "vengeance"}},
         {{"vengeance", "e"}}, {{"r", "vengeance"}}, {"vengeance"}},
        {"a tagged slot without a key is skipped",
         {{"attack_skill_5_special", "vengeance"}, {"attack_skill_7_key", "r"}, {"attack_skill_7_special", "vengeance"}},
         {{"vengeance", "r"}}, {}, {"vengeance"}},
        {"slot 1 carries no tag", {{"attack_skill_1_key", "j"}, {"attack_skill_1_special", "suppress"}},
         {{"suppress", ""}}, {{"j", ""}}, {}},
        {"tags are trimmed and lower-cased",
         {{"attack_skill_2_key", "g"}, {"attack_skill_2_special", " Leap Gouge "}},
         {{"leap gouge", "g"}, {" LEAP GOUGE", "g"}}, {{"g", "leap gouge"}}, {"leap gouge"}},
        {"keys compare by their normal form",
         {{"vengeance_key", " F3 "}, {"attack_skill_2_key", "3@2"}, {"attack_skill_2_special", "suppress"}},
         {{"vengeance", "f3"}, {"suppress", "tab2:3"}},
         {{"f3", "vengeance"}, {"F3", "vengeance"}, {"2:3", "suppress"}, {"tab2:3", "suppress"}, {"3 tab2", "suppress"},
          {"3", ""}},
         {"vengeance", "suppress"}},
        {"any tag text counts",
         {{"attack_skill_2_key", "4"}, {"attack_skill_2_special", "kidney"}},
         {{"kidney", "4"}}, {{"4", "kidney"}}, {"kidney"}},
        {"a key in an untagged slot carries no tag",
         {{"attack_skill_2_key", "4"}, {"attack_skill_3_key", "4"}, {"attack_skill_3_special", "pyroblast"}},
         {{"pyroblast", "4"}}, {{"4", ""}}, {"pyroblast"}},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        set(c.settings);
        for (const auto& [tag, key] : c.special_of_tag) EXPECT_EQ(procs::configured_special(tag), key) << c.what << ": " << tag;
        for (const auto& [key, tag] : c.tag_of_key) EXPECT_EQ(procs::special_for_key(key), tag) << c.what << ": " << key;
        EXPECT_EQ(procs::configured_names(), c.names) << c.what;
    }
}

TEST_F(ProcKeys, TheLeapPairTakesTheCompanionOfItsOwnBinding) {
    struct Case {
        Settings settings;
        Pair pair;
    } cases[] = {
        {{{"leap_gouge_key", "G"}}, Pair({"g", ""})},
        {{{"leap_gouge_key", "g"}, {"kidney_strike_key", "K"}}, Pair({"g", "k"})},
        {{{"attack_skill_3_key", "g"}, {"attack_skill_3_special", "leap gouge"}, {"attack_skill_3_kidney_strike_key", "k"},
          {"kidney_strike_key", "z"}},
         Pair({"g", "k"})},
        {{{"kidney_strike_key", "k"}}, Pair()},
    };
    for (const auto& c : cases) {
        corvel::testing::fresh_settings();
        set(c.settings);
        EXPECT_EQ(procs::leap_pair(), c.pair);
    }
}

}  // namespace
}  // namespace corvel::testing
