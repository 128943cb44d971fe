// The bag-clearing lists and the names that make game rows comparable with them: normalisation,
// the comma-only settings, the deposit menu's row names, the essentials, and the broker's search
// tiles.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../config/fresh_settings.h"
#include "../logger/logger_fixture.h"
#include "config/config.h"
#include "items/broker.h"
#include "items/capacity.h"

namespace corvel::testing {
namespace {

using NameSet = std::set<std::string>;

TEST(CapacityNames, NormalisationTrimsFoldsAndDropsTheBoundSuffixes) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"  Wolf  Fang (Restricted) ", "wolf fang"},
        {"Iron Ore ; restricted", "iron ore"},
        {"Iron Ore;RESTRICTED until 3 days", "iron ore"},
        {"Bone (restricted, bound)", "bone"},
        {"Stra\u00dfe\tDust", "strasse dust"},             // folded, not only lowered; tab is white space
        {"(restricted) Bone", "(restricted) bone"},         // only a trailing group goes
        {"Bone (rare)", "bone (rare)"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(items::normalise_capacity_item_name(c.in), c.want) << c.in;
}

TEST(CapacityNames, DepositRowNamesLoseSlotCountAndFields) {
    struct Case {
        const char* row;
        const char* want;
    };
    const Case cases[] = {
        {"3; 12 Wolf Fang; weight 2", "Wolf Fang"},
        {"12, 40 Iron Ore", "Iron Ore"},
        {"40 Iron Ore", "Iron Ore"},
        {"Iron Ore", "Iron Ore"},
        {"  7 ; 1 Large Red Potion ; bound ; x ", "Large Red Potion"},
        {"3; 12; 5", "12"},                // numbers only: a name without letters
        {"12 ;", ""},
        {"", ""},
        {"Level 1 Ruby Shard", "Level 1 Ruby Shard"},  // a digit inside the name stays
    };
    for (const Case& c : cases) EXPECT_EQ(items::deposit_row_name(c.row), c.want) << c.row;
}

TEST(CapacityNames, EssentialsAreFoundAnywhereInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"Large Red Potion", true}, {"Pet Rice Roll", true}, {"ricerolls", true},  {"Small Toolbox", true},
        {"Large PLIER", true},      {"Plasma Core", true},   {"Hearthstone", true}, {"Wolf Fang", false},
        {"Rice", false},            {"", false},
    };
    for (const auto& [name, keep] : cases) EXPECT_EQ(items::is_deposit_essential(name), keep) << name;
}

class CapacityLists : public LoggerTest {};

TEST_F(CapacityLists, OnlyTheCommaSeparatesAndBlanksAreDropped) {
    struct Case {
        const char* storage;
        const char* discard;
        NameSet want_storage, want_discard;
    };
    const Case cases[] = {
        {"Wolf Fang, Iron Ore|Bone", "", {"wolf fang", "iron ore|bone"}, {}},
        {" , Wolf Fang (Restricted),,wolf fang ", "Bone; restricted", {"wolf fang"}, {"bone"}},
        {"", "  ", {}, {}},
        {nullptr, nullptr, {}, {}},  // absent settings
    };
    for (const Case& c : cases) {
        corvel::testing::fresh_settings();
        if (c.storage) config::set("bag_storage_items", std::string(c.storage));
        if (c.discard) config::set("bag_discard_items", std::string(c.discard));
        const items::CapacityLists lists = items::capacity_lists();
        EXPECT_EQ(lists.storage, c.want_storage) << (c.storage ? c.storage : "(absent)");
        EXPECT_EQ(lists.discard, c.want_discard) << (c.discard ? c.discard : "(absent)");
    }
}

TEST(BrokerSearchTiles, PairsSplitAtTheFirstCommaAndTheRestIsSkipped) {
    struct Case {
        const char* raw;
        std::vector<TilePos> want;
    };
    const Case cases[] = {
        {"340,51|68,167|150,120|250,120", {{340, 51}, {68, 167}, {150, 120}, {250, 120}}},
        {"10, 20| 30 ,40 ", {{10, 20}, {30, 40}}},
        {"10;20|5|1,2,3|7,8|", {{7, 8}}},
        {"", {}},
        {"a,b|-4,6", {{-4, 6}}},
    };
    for (const Case& c : cases) EXPECT_EQ(items::broker_search_tiles(c.raw), c.want) << c.raw;
}

}  // namespace
}  // namespace corvel::testing
