// The one normal form of item names, the tables the switch fills, and the item-name test.
#include <string>

#include "repair_fixture.h"

namespace corvel::testing {

namespace rp = corvel::repair;

using RepairNames = RepairTest;

TEST_F(RepairNames, NormalFormBeforeAndAfterTheSwitchFillsTheAliases) {
    struct Case {
        const char* name;
        const char* before;
        const char* after;
    } cases[] = {
        {"", "", ""},
        {"  Iron  PAULDRONS \t", "iron pauldrons", "iron shoulders"},
        {"iron shoulders", "iron shoulders", "iron shoulders"},
        {"Pauldronsmith Ring", "pauldronsmith ring", "pauldronsmith ring"},  // whole words only
        {"Heavenly \u00a0Honor\nPendant", "heavenly honor pendant", "heavenly honor pendant"},
    };
    for (const auto& c : cases) EXPECT_EQ(rp::norm_repair_name(c.name), c.before) << c.name;
    config::set("repair_key", std::string("6"));
    rp::enable_repair(2);
    for (const auto& c : cases) EXPECT_EQ(rp::norm_repair_name(c.name), c.after) << c.name;
}

TEST_F(RepairNames, AliasAndIgnoreSettingsAreReadAtEverySwitch) {
    config::set("item_aliases", std::string("Helm : Helmet|no colon| :blank|pauldrons:spaulders|a.b:c:d"));
    config::set("ignore_items", std::string(" Ring |  | Amulet"));
    rp::enable_repair(1);
    const auto aliases = rp::repair_aliases();
    ASSERT_EQ(aliases->size(), 3u);
    EXPECT_EQ((*aliases)[0].word, "pauldrons");  // the built-in entry keeps its place, the setting's value
    EXPECT_EQ((*aliases)[0].alias, "spaulders");
    EXPECT_EQ((*aliases)[1].word, "helm");
    EXPECT_EQ((*aliases)[1].alias, "helmet");
    EXPECT_EQ((*aliases)[2].word, "a.b");  // split at the first colon, the word taken literally
    EXPECT_EQ((*aliases)[2].alias, "c:d");
    EXPECT_EQ(rp::norm_repair_name("Iron Helm of a.b"), "iron helmet of c:d");
    EXPECT_EQ(rp::norm_repair_name("axb"), "axb");
    EXPECT_EQ(*rp::repair_ignore_items(), (std::vector<std::string>{"ring", "amulet"}));

    config::set("item_aliases", std::string(""));
    config::set("ignore_items", std::string(""));
    rp::enable_repair(1);
    EXPECT_EQ(rp::repair_aliases()->size(), 1u);
    EXPECT_TRUE(rp::repair_ignore_items()->empty());
}

TEST_F(RepairNames, ItemNameTest) {
    struct Case {
        std::string text;
        bool item;
    } cases[] = {
        {"Honor Pendant", true},
        {std::string(60, 'x'), true},
        {std::string(61, 'x'), false},
        {std::string(30, 'a') + std::string("\u00e9") + std::string(29, 'b'), true},  // 60 code points
        {"", false},
        {"Honor Pendant;Legendary", false},
        {"Forest Wolf 12 yard", false},
        {"4100 HP", false},
        {"enemies", false},
        {"Team Mode", false},
        {"You were killed by Forest Wolf", false},
        {"load 12/40", false},
        {"Iron Sword about to damage", false},
        {"overweight, slow", false},
        {"Wall", false},
        {"Wall Street", true},
    };
    for (const auto& c : cases) EXPECT_EQ(rp::looks_like_item_name(c.text), c.item) << c.text;
}

}  // namespace corvel::testing
