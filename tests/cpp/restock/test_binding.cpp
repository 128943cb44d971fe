// The binding pass against a scripted bag list: which chord lands on which row, the totals it
// publishes, duplicate and blank settings, the retry lap, the HP guard and bail-out, and a list that
// reads nothing.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../config/fresh_settings.h"
#include "restock_fixture.h"
#include "actions/coordination.h"
#include "actions/menu_pause_ops.h"
#include "health/potion_gate.h"
#include "health/potion_counts.h"
#include "restock/binding.h"
#include "shared_state/shared_state.h"
#include "shops/shops.h"
#include "actions/bag_tabs.h"

namespace corvel::testing {
namespace {

using BindSettings = std::vector<std::pair<const char*, const char*>>;
using BindRows = std::vector<std::pair<std::string, std::string>>;  // row, chord
using BindCounts = std::map<std::string, long long>;

class HotkeyBinding : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        restock::install_hooks();
        seams_.install(actions::nav_to_items_tab_hook(), [this](double) { return tab_ok_; });
        on_key_ = [this](const std::string& k) { react(k); };
        settings({});
    }
    void react(const std::string& k) {
        paused_.push_back(shared_state::pause_background.is_set());
        if (k == "lctrl+lalt+down") {
            say("All items");
        } else if (k == "down" && !rows_.empty()) {
            cursor_ = (cursor_ + 1) % int(rows_.size());
            drink_before_row(count("down"));
            if (!rows_[cursor_].empty()) say(rows_[cursor_]);
            drink_after_row(count("down"));
            if (hurt_at_down_ && count("down") == hurt_at_down_) hp_ = 100;
        } else if (k.rfind("lctrl+lalt+", 0) == 0) {
            binds_.emplace_back(cursor_ >= 0 ? rows_[cursor_] : "", k);
        }
    }
    // The red key goes down before this Down press and the game drinks from a red pile of the list: the
    // pile holds one less and the game speaks what is left, before or after the row the press lands on.
    struct Drink {
        int at_down;
        int pile;
        bool line_first;
        double line_after = REPLY_DELAY;  // seconds from the press to the count line
    };
    void drink_before_row(int down) {
        for (const Drink& d : drinks_)
            if (d.at_down == down && d.line_first) drink(d.pile, d.line_after);
    }
    void drink_after_row(int down) {
        for (const Drink& d : drinks_)
            if (d.at_down == down && !d.line_first) drink(d.pile, d.line_after);
    }
    void drink(int pile, double line_after) {
        health::note_potion_key_down("hp");
        health::note_potion_press("hp", -1);
        std::string& row = rows_[pile];
        const auto colon = row.rfind(": ");
        const long long left = std::stoll(row.substr(colon + 2)) - 1;
        row = row.substr(0, colon + 2) + std::to_string(left);
        say(std::to_string(left) + " " + row.substr(0, colon), line_after);
    }
    // The character's own settings first (by default one with a pet and pliers to repair with), then
    // the case's.
    void settings(const BindSettings& s) {
        for (const auto& [k, v] : character_) config::set(k, std::string(v));
        for (const auto& [k, v] : s) config::set(k, std::string(v));
    }
    BindSettings character_ = {{"enable_pet", "true"}, {"pet_name", "Frost"}, {"enable_repair", "2"}};
    void start_over(const std::vector<std::string>& rows) {
        rows_ = rows;
        cursor_ = -1;
        binds_.clear();
        keys_.clear();
    }
    // What health's counters hold now (-1: never read).
    static BindCounts published() {
        const auto p = health::get_potion_counts();
        const auto e = health::get_restock_extra_counts();
        return {{"hp", p.hp}, {"mp", p.mp}, {"pet_hp", p.pet_hp}, {"pet_mp", p.pet_mp},
                {"rice_roll", e.rice_roll}, {"repair", e.repair}, {"plasma", e.plasma}};
    }
    static BindCounts unknown_but(BindCounts known) {
        BindCounts all = {{"hp", -1}, {"mp", -1}, {"pet_hp", -1}, {"pet_mp", -1}, {"rice_roll", -1}, {"repair", -1}, {"plasma", -1}};
        for (const auto& [k, v] : known) all[k] = v;
        return all;
    }

    std::vector<std::string> rows_;
    int cursor_ = -1;
    int hurt_at_down_ = 0;
    bool tab_ok_ = true;
    BindRows binds_;
    std::vector<bool> paused_;
    std::vector<Drink> drinks_;
};

const std::vector<std::string> kBag = {"Pet Large Blue Potion: 96", "Large Red Potion: 116", "Large Red Potion: 20",
                                       "Large Blue Potion: 50",     "Pet Large Red Potion: 30", "Pet Rice Roll: 12",
                                       "Large Plier: 3"};

TEST_F(HotkeyBinding, TheDefaultTableOrdersLongestNamesFirstForTheWalk) {
    const auto table = restock::hotkey_item_table();
    const std::vector<std::pair<std::string, std::string>> want = {
        {"pet large red potion", "lctrl+lalt+3"}, {"pet large blue potion", "lctrl+lalt+4"},
        {"large blue potion", "lctrl+lalt+2"},    {"pet rice roll", "lctrl+lalt+5"},
        {"large plier", "lctrl+lalt+6"},          {"large red potion", "lctrl+lalt+1"}};
    EXPECT_EQ(table, want);
}

TEST_F(HotkeyBinding, RowsGetTheirOwnItemsChordAndEveryPileIsCounted) {
    struct Case {
        const char* what;
        BindSettings settings;
        std::vector<std::string> rows;
        BindRows binds;
        BindCounts counts;  // published; the rest stays unknown
        long long bound;
        int downs;
    };
    const Case cases[] = {
        {"pet potions before plain ones, two red piles",
         {},
         kBag,
         {{kBag[0], "lctrl+lalt+4"}, {kBag[1], "lctrl+lalt+1"}, {kBag[3], "lctrl+lalt+2"}, {kBag[4], "lctrl+lalt+3"},
          {kBag[5], "lctrl+lalt+5"}, {kBag[6], "lctrl+lalt+6"}},
         {{"hp", 136}, {"mp", 50}, {"pet_hp", 30}, {"pet_mp", 96}, {"rice_roll", 12}, {"repair", 3}},
         6,
         8},
        {"a shared chord binds neither item",
         {{"mp_key", "1"}},
         kBag,
         {{kBag[0], "lctrl+lalt+4"}, {kBag[4], "lctrl+lalt+3"}, {kBag[5], "lctrl+lalt+5"}, {kBag[6], "lctrl+lalt+6"}},
         {{"pet_hp", 30}, {"pet_mp", 96}, {"rice_roll", 12}, {"repair", 3}},
         4,
         8},
        {"a healer never binds or counts the red potion",
         {{"healer", "true"}},
         kBag,
         {{kBag[0], "lctrl+lalt+4"}, {kBag[3], "lctrl+lalt+2"}, {kBag[4], "lctrl+lalt+3"}, {kBag[5], "lctrl+lalt+5"},
          {kBag[6], "lctrl+lalt+6"}},
         {{"mp", 50}, {"pet_hp", 30}, {"pet_mp", 96}, {"rice_roll", 12}, {"repair", 3}},
         5,
         8},
        // A blank name is in every row and a blank key makes "lctrl+lalt+": both slots are left out.
        {"blank names and keys are left out",
         {{"mp_item", "  "}, {"heal_key", ""}},
         {"Level 1 Ruby Shard: 4", "Pet Large Blue Potion: 96", "Large Red Potion: 116", "Pet Rice Roll: 12",
          "Pet Large Red Potion: 30", "Large Plier: 3"},
         {{"Pet Large Blue Potion: 96", "lctrl+lalt+4"}, {"Pet Rice Roll: 12", "lctrl+lalt+5"},
          {"Pet Large Red Potion: 30", "lctrl+lalt+3"}, {"Large Plier: 3", "lctrl+lalt+6"}},
         {{"pet_hp", 30}, {"pet_mp", 96}, {"rice_roll", 12}, {"repair", 3}},
         4,
         7},
    };
    for (const Case& c : cases) {
        fresh();
        corvel::testing::fresh_settings();
        settings(c.settings);
        start_over(c.rows);
        EXPECT_EQ(actions::assign_potions_to_hotkeys(), c.bound) << c.what;
        EXPECT_EQ(binds_, c.binds) << c.what;
        EXPECT_EQ(published(), unknown_but(c.counts)) << c.what;
        EXPECT_EQ(count("down"), c.downs) << c.what << ": one lap to the wrap, no retry lap";
        EXPECT_EQ(count("esc"), 0) << "the pass leaves the cursor where it stopped";
    }
    EXPECT_EQ(logged_count("hotkey", "CONFIG ERROR: large blue potion, large red potion are all set to hotkey 1."), 1);
    EXPECT_EQ(logged_count("hotkey", "leaving mp_item, heal_key out of the binding pass"), 1);
    int config_errors = 0;
    for (const auto& s : spoken())
        config_errors +=
            s == "Configuration error. large blue potion, large red potion share hotkey 1. Give each item its own number.";
    EXPECT_EQ(config_errors, 1);
}

TEST_F(HotkeyBinding, TheWholePassHoldsTheMenuPauseAndPublishesInOneLine) {
    start_over(kBag);
    actions::assign_potions_to_hotkeys();
    for (size_t i = 0; i < paused_.size(); ++i) EXPECT_TRUE(paused_[i]) << keys_[i];
    EXPECT_FALSE(shared_state::pause_background.is_set());
    EXPECT_EQ(logged_count("hotkey", "counts read while binding: hp=136, mp=50, pet_hp=30, pet_mp=96, repair=3, "
                                     "rice_roll=12 \u2014 no separate bag scan needed"),
              1);
    EXPECT_EQ(logged_count("hotkey", "large red potion: a second pile of 20 \u2014 counting 136 in total"), 1);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().front(), "Assigning items to hotkeys.");
    EXPECT_EQ(spoken().back(), "Hotkeys assigned: 6 of 6.");
}

TEST_F(HotkeyBinding, PilesThatShrinkUnderThePassEndItsLapAndAreCountedAtWhatTheyHoldAtItsEnd) {
    // The character farms while the bag is open, so a heal can drink from a pile the pass has read or
    // has still to read: its count line is no row, and the lap still ends when the cursor comes round.
    character_ = {};
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<Drink> drinks;
        long long hp;
        std::vector<std::string> heard_before = {};  // count lines of earlier drinks, before the pass
    };
    const std::vector<std::string> first_red = {"Large Red Potion: 116", "Large Blue Potion: 50", "Large Red Potion: 20"};
    const Case cases[] = {
        {"the lap's first pile, its count line before the next row", first_red, {{3, 0, true}}, 115 + 20},
        {"the lap's first pile, its count line after the next row", first_red, {{3, 0, false}}, 115 + 20},
        // A count line is a drink's only when its pile is one below a count the game spoke for it.
        {"a pile not read yet, its count line before its row",
         first_red,
         {{2, 2, true}},
         116 + 19,
         {"20 Large Red Potion"}},
        {"a pile read in the middle of the lap",
         {"Large Red Potion: 116", "Large Red Potion: 20", "Large Blue Potion: 50"},
         {{3, 1, true}},
         116 + 19},
        // The step reads its row after 0.35 s; the blue potion's chord and its pause follow.
        {"the lap's first pile, its count line during a chord's pause", first_red, {{2, 0, false, 0.5}}, 115 + 20},
        // The row the cursor comes round to was spoken as the drink landed: it still gives 116.
        {"the lap's first pile, its count line heard before a row of the count it had",
         first_red,
         {{4, 0, false, 0.05}},
         115 + 20},
        {"the first pile twice", first_red, {{2, 0, false}, {3, 0, true}}, 114 + 20},
    };
    auto announce = speech::add_handler(health::potion_announce_regex(), health::on_potion_announce);
    for (const Case& c : cases) {
        fresh();
        corvel::testing::fresh_settings();
        settings({});
        start_over(c.rows);
        drinks_ = c.drinks;
        for (const std::string& line : c.heard_before) said(line, 1.0);
        EXPECT_EQ(actions::assign_potions_to_hotkeys(), 2) << c.what;
        const auto blue = std::find_if(c.rows.begin(), c.rows.end(),
                                       [](const std::string& r) { return r.find("Blue") != std::string::npos; });
        EXPECT_EQ(binds_, (BindRows{{c.rows[0], "lctrl+lalt+1"}, {*blue, "lctrl+lalt+2"}})) << c.what;
        EXPECT_EQ(count("down"), 4) << c.what << ": the lap ends on the first pile when the cursor comes round";
        EXPECT_EQ(published(), unknown_but({{"hp", c.hp}, {"mp", 50}})) << c.what;
        EXPECT_EQ(health::potion_tallies().hp_drunk, static_cast<long long>(c.drinks.size())) << c.what;
    }
    speech::remove_handler(*announce);
}

TEST_F(HotkeyBinding, AMissingItemIsPublishedAsZeroThenSkippedOnceKnownAbsent) {
    const std::vector<std::string> no_plier(kBag.begin(), kBag.end() - 1);
    for (int pass = 1; pass <= 3; ++pass) {
        start_over(no_plier);
        actions::assign_potions_to_hotkeys();
        const BindCounts got = published();
        if (pass < 3) {
            EXPECT_EQ(got.at("repair"), 0) << "pass " << pass;
            EXPECT_EQ(count("down"), 7 + 7) << "the retry lap walks once more, to the wrap";
        } else {
            EXPECT_EQ(count("down"), 7) << "no retry lap for an item known absent";
            EXPECT_EQ(restock::last_hotkey_missing(), std::set<std::string>{"large plier"});
        }
    }
    EXPECT_EQ(logged_count("hotkey", "retry lap for leftover items: ['large plier']"), 2);
    EXPECT_EQ(logged_count("hotkey", "not walking the bag again for large plier \u2014 already known to be absent"), 1);
    EXPECT_TRUE(restock::grocer_needs_has("pliers"));
    EXPECT_EQ(logged_count("hotkey", "Large Plier not in bag (0 left); requesting grocer pliers"), 2);
}

TEST_F(HotkeyBinding, LowTotalsBookTheGrocerPetFoodOnlyWithARealPet) {
    character_ = {{"enable_repair", "2"}};
    struct Case {
        BindSettings settings;
        std::vector<std::string> rows;
        std::set<std::string> needs;
    };
    const Case cases[] = {
        {{}, {"Pet Rice Roll: 2", "Large Plier: 5"}, {}},
        {{{"enable_pet", "true"}, {"pet_name", "Frost"}}, {"Pet Rice Roll: 2", "Large Plier: 5"}, {"rolls"}},
        {{{"enable_pet", "true"}, {"pet_name", "Frost"}}, {"Large Plier: 5"}, {"rolls"}},
        {{{"repair_item_min", "6"}}, {"Pet Rice Roll: 2", "Large Plier: 5"}, {"pliers"}},
    };
    for (const Case& c : cases) {
        fresh();
        corvel::testing::fresh_settings();
        settings(c.settings);
        start_over(c.rows);
        actions::assign_potions_to_hotkeys();
        EXPECT_EQ(restock::grocer_needs(), c.needs) << c.rows.size();
    }
}

TEST_F(HotkeyBinding, WithoutAPetOrARepairModeOnlyThePotionsTheRunUsesAreBoundAndCounted) {
    character_ = {};
    fresh();
    corvel::testing::fresh_settings();
    settings({});
    const auto table = restock::hotkey_item_table();
    EXPECT_EQ(table, (std::vector<std::pair<std::string, std::string>>{{"large blue potion", "lctrl+lalt+2"},
                                                                       {"large red potion", "lctrl+lalt+1"}}));
    for (int pass = 1; pass <= 3; ++pass) {
        start_over({"Large Red Potion: 116", "Large Blue Potion: 50", "Level 1 Ruby Shard: 4"});
        EXPECT_EQ(actions::assign_potions_to_hotkeys(), 2) << "pass " << pass;
        ASSERT_FALSE(spoken().empty());
        EXPECT_EQ(spoken().back(), "Hotkeys assigned: 2 of 2.") << "pass " << pass;
    }
    for (const auto& line : spoken()) EXPECT_EQ(line.find("I cannot bind its key"), std::string::npos) << line;
    EXPECT_FALSE(restock::grocer_needs_has("pliers")) << "no repair tool is booked for a run that does not repair";
    EXPECT_EQ(logged_count("hotkey", "requesting grocer pliers"), 0);
}

TEST_F(HotkeyBinding, WithoutAPetThePetPilesKeepTheirRowsAndNeverTakeTheRedOrBlueChord) {
    character_ = {};
    fresh();
    corvel::testing::fresh_settings();
    settings({});
    // The pet's piles come first in the list: their names hold the red and blue potions' names.
    start_over({"Pet Large Red Potion: 20", "Pet Large Blue Potion: 96", "Large Red Potion: 50",
                "Large Blue Potion: 50", "Pet Rice Roll: 12"});
    EXPECT_EQ(actions::assign_potions_to_hotkeys(), 2);
    EXPECT_EQ(binds_, (BindRows{{"Large Red Potion: 50", "lctrl+lalt+1"}, {"Large Blue Potion: 50", "lctrl+lalt+2"}}));
    const BindCounts got = published();
    EXPECT_EQ(got.at("hp"), 50);
    EXPECT_EQ(got.at("mp"), 50);
    EXPECT_EQ(logged_count("hotkey", "a second pile"), 0);
}

TEST_F(HotkeyBinding, TheHpGuardRefusesAndADropMidWalkBailsWithoutCounts) {
    config::set("min_hp", std::string("5000"));
    hp_ = 100;
    start_over(kBag);
    EXPECT_EQ(actions::assign_potions_to_hotkeys(), 0);
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(restock::hotkey_assign_retry());
    EXPECT_TRUE(spoken().empty()) << "refused before saying anything";

    restock::set_hotkey_assign_retry(false);
    hp_ = 9000;
    hurt_at_down_ = 1;  // after the first row: noticed at step 5, with both healing potions still ahead
    start_over({"Pet Rice Roll: 12", "Large Plier: 3", "Pet Large Red Potion: 30", "Pet Large Blue Potion: 96",
                "Level 1 Ruby Shard: 1", "Large Red Potion: 116", "Large Blue Potion: 50"});
    EXPECT_EQ(actions::assign_potions_to_hotkeys(), 4);
    EXPECT_EQ(count("down"), 5);
    EXPECT_EQ(published(), unknown_but({})) << "an abandoned pass publishes nothing";
    EXPECT_TRUE(restock::hotkey_assign_retry()) << "a healing item is still unbound";
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Leaving the bag, taking damage.");
    EXPECT_TRUE(restock::hotkey_book().unbound.empty()) << "nothing recorded for an abandoned pass";
}

TEST_F(HotkeyBinding, AListThatReadsNoWantedRowPublishesNothing) {
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{""}, 2 * restock::BIND_LAP_STEPS},  // silent steps still count, on both laps
        {{"Level 1 Ruby Shard: 4", "Hearthstone"}, 3 + 3},
    };
    for (const auto& [rows, downs] : cases) {
        fresh();
        start_over(rows);
        actions::assign_potions_to_hotkeys();
        EXPECT_EQ(published(), unknown_but({}));
        EXPECT_TRUE(restock::hotkey_assign_retry());
        ASSERT_FALSE(spoken().empty());
        EXPECT_EQ(spoken().back(), "Could not read the bag. Counts unchanged.");
        EXPECT_TRUE(restock::hotkey_book().unbound.empty());
        EXPECT_EQ(count("down"), downs);
    }
}

TEST_F(HotkeyBinding, NoWorldOrNoCategoryTouchesNoRow) {
    world_live_ = false;
    start_over(kBag);
    EXPECT_EQ(actions::assign_potions_to_hotkeys(), 0);
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(spoken(), std::vector<std::string>{"Assigning items to hotkeys."});
    EXPECT_FALSE(restock::hotkey_assign_retry());

    world_live_ = true;
    tab_ok_ = false;
    EXPECT_EQ(actions::assign_potions_to_hotkeys(), 0);
    EXPECT_EQ(count("down"), 0);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Could not find the All items category.");
    EXPECT_TRUE(restock::hotkey_assign_retry());
}

}  // namespace
}  // namespace corvel::testing
