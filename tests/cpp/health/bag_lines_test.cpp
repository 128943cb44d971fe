// Bag rows in both spoken forms, the rows that must never count (storage, stat replies), the supply
// classification with the longest name first, and the count entry points.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../config/fresh_settings.h"
#include "health/bag_lines.h"
#include "health_fixture.h"

namespace corvel::testing {
namespace {

using health::BagLine;
using health::parse_bag_line;

class BagLines : public PotionStockTest {};

TEST_F(BagLines, BothFormsReadAsNameCountAndRestriction) {
    struct Case {
        const char* line;
        std::optional<BagLine> row;
    };
    const Case cases[] = {
        {"31 Large Red Potion (restricted)", BagLine{"large red potion", 31, true}},
        {"Large Red Potion: 31", BagLine{"large red potion", 31, false}},
        {"Large Red Potion: 31 (restricted)", BagLine{"large red potion", 31, true}},
        {"   164 Pet Large Red Potion   ", BagLine{"pet large red potion", 164, false}},
        {"7 Pet Rice Roll (RESTRICTED)", BagLine{"pet rice roll", 7, true}},
        // Not at the end: part of the name, yet the pile is still restricted.
        {"5 Large (restricted) Potion", BagLine{"large (restricted) potion", 5, true}},
        // Fits both forms: the count-first reading wins.
        {"12 Plasma: 3", BagLine{"plasma: 3", 12, false}},
        {"Gold Coin:0", BagLine{"gold coin", 0, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_bag_line(c.line), c.row) << c.line;
}

TEST_F(BagLines, StorageRowsStatRepliesAndNamelessCountsAreNoRows) {
    for (const char* line : {"34; 200 Large Red Potion", "71818; 71818", "31", "31   ", "", "Large Red Potion",
                             "items; Potion and Food", "0;87.0;97.4", "Potion: many"})
        EXPECT_EQ(parse_bag_line(line), std::nullopt) << line;
}

TEST_F(BagLines, TheLongestConfiguredNameDecides) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        const char* name;
        const char* slot;
    };
    const Case cases[] = {
        {{}, "pet large red potion", "pet_hp"},
        {{}, "pet large blue potion", "pet_mp"},
        {{}, "large red potion", "hp"},
        {{}, "large blue potion", "mp"},
        {{}, "pet rice roll", "rice_roll"},
        {{}, "small red potion", ""},
        // A row naming a potion and an extra is the potion's, whatever the lengths.
        {{{"rice_roll_name", "Large Red Potion Pouch Of Rice"}}, "large red potion pouch of rice", "hp"},
        // The blue potion named as the red one plus a word: the longer name wins its own rows.
        {{{"mp_item", "Large Red Potion Plus"}}, "large red potion plus", "mp"},
        {{{"mp_item", "Large Red Potion Plus"}}, "large red potion", "hp"},
        // The emergency item counts only while its key is set; "auto" is never a repair name.
        {{}, "plasma", ""},
        {{{"emergency_heal_key", "0"}}, "plasma", "plasma"},
        {{{"emergency_heal_key", "  "}}, "plasma", ""},
        {{{"repair_item", "auto"}}, "auto repair pliers", ""},
        {{{"repair_item", " Iron Pliers "}}, "iron pliers", "repair"},
        // Longest extra first: a shorter name inside the rice roll's cannot shadow it.
        {{{"emergency_heal_key", "0"}, {"emergency_heal_item", "Rice"}}, "pet rice roll", "rice_roll"},
    };
    for (const Case& c : cases) {
        corvel::testing::fresh_settings();
        for (const auto& [k, v] : c.settings) config::set(k, std::string(v));
        EXPECT_EQ(health::classify_bag_item(c.name), c.slot) << c.name;
    }
}

TEST_F(BagLines, PurchasesCreditOnlyCountsAlreadyRead) {
    {
        auto& s = health::detail::state();
        std::lock_guard g(shared_state::info_lock);
        s.hp_potions_available = 10;
        s.rice_roll_available = 3;
        s.hp_last_announced = 10;
        s.mp_last_announced = -1;
    }
    health::add_potion_counts({.hp = 50, .mp = 20, .rice_roll = 5, .repair = 2});
    auto& s = health::detail::state();
    std::lock_guard g(shared_state::info_lock);
    EXPECT_EQ(s.hp_potions_available, 60);
    EXPECT_EQ(s.mp_potions_available, -1);  // never read: a purchase is not credited to it
    EXPECT_EQ(s.rice_roll_available, 8);
    EXPECT_EQ(s.repair_available, -1);
    EXPECT_EQ(s.hp_last_announced, 60);  // so the next count line reads no negative drink
    EXPECT_EQ(s.mp_last_announced, -1);
}

TEST_F(BagLines, ABindingWalkPublishesOnlyTheSlotsItSaw) {
    EXPECT_FALSE(health::note_bag_counts({}));
    EXPECT_EQ(health::get_restock_extra_counts(), (health::RestockExtraCounts{-1, -1, -1}));
    EXPECT_TRUE(health::note_bag_counts({{"rice_roll", 7}, {"bogus", 3}}));
    EXPECT_EQ(health::get_restock_extra_counts(), (health::RestockExtraCounts{7, -1, -1}));
    EXPECT_EQ(health::get_potion_counts(), (health::PotionCounts{-1, -1, -1, -1}));
    EXPECT_TRUE(health::note_bag_counts({{"hp", 40}, {"pet_hp", 9}}));
    auto& s = health::detail::state();
    std::lock_guard g(shared_state::info_lock);
    EXPECT_EQ(s.hp_potions_available, 40);
    EXPECT_EQ(s.hp_last_announced, 40);
    EXPECT_EQ(s.pet_hp_potions_available, 9);
    EXPECT_EQ(s.pet_hp_last_announced, 0);  // the pets have no baseline written here
}

}  // namespace
}  // namespace corvel::testing
