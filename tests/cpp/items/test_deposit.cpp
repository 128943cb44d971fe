// The deposit sweep against a scripted storehouse: which piles each mode banks, one pile per menu
// opening, the wrap rule, the storehouse-full flag, and the menu pause over every cycle's keys.
#include <set>
#include <string>
#include <vector>

#include "items/deposit.h"
#include "storehouse_fixture.h"

namespace corvel::testing {
namespace {

using Names = std::vector<std::string>;

class Deposit : public StorehouseTest {};

TEST_F(Deposit, EachModeBanksItsOwnPilesOnePerOpeningOfTheMenu) {
    const std::vector<StorePile> bag = {{"Large Red Potion", 31}, {"Wolf Fang", 12}, {"Pet Rice Roll", 4},
                                        {"Iron Ore", 40},         {"Small Toolbox", 1}};
    struct Case {
        const char* what;
        std::optional<std::set<std::string>> only;
        Names want;
    };
    const Case cases[] = {
        {"unlisted keeps the essentials", std::nullopt, {"Wolf Fang", "Iron Ore"}},
        {"listed ignores the essentials rule", std::set<std::string>{"large red potion", "iron ore"},
         {"Large Red Potion", "Iron Ore"}},
        {"listed by the whole normalised name only", std::set<std::string>{"wolf"}, {}},
    };
    for (const Case& c : cases) {
        piles_ = bag;
        deposited_.clear();
        typed_.clear();
        const long long opened_before = count("enter");
        const long long moved = items::deposit_loot_sweep("Storehouse Keeper", 60, c.only);
        EXPECT_EQ(deposited_, c.want) << c.what;
        EXPECT_EQ(moved, static_cast<long long>(c.want.size())) << c.what;
        EXPECT_EQ(typed_, Names(c.want.size(), "9999")) << c.what;
        // Per pile: keeper, "Deposit item", the pile; and one more opening that finds nothing.
        EXPECT_EQ(count("enter") - opened_before, 3 * static_cast<long long>(c.want.size()) + 2) << c.what;
        EXPECT_TRUE(shared_state::suppress_focus_pause.is_set()) << c.what;
    }
    EXPECT_EQ(logged_count("bag", "deposited all 'Wolf Fang' into storage (1 piles so far)"), 1);
    EXPECT_EQ(logged_count("bag", "deposit sweep done \u2014 2 loot piles moved to storage"), 2);
    EXPECT_EQ(logged_count("bag", "deposit sweep done \u2014 0 loot piles moved to storage"), 1);
}

TEST_F(Deposit, EveryKeyOfACycleAndEveryTypedNumberComesInsideTheMenuPause) {
    piles_ = {{"Wolf Fang", 12}, {"Bone", 3}};
    EXPECT_EQ(items::deposit_loot_sweep("Storehouse Keeper"), 2);
    ASSERT_FALSE(paused_at_key_.empty());
    EXPECT_TRUE(all_paused()) << "a potion key could move the list or land in the box";
    EXPECT_EQ(typed_paused_, (std::vector<bool>{true, true}));
    EXPECT_FALSE(shared_state::pause_background.is_set()) << "the pause ends with the cycle";
}

TEST_F(Deposit, TheFirstRowComingBackEndsTheWalkOnlyFromTheThirdPress) {
    piles_ = {{"Large Red Potion", 3}, {"Pet Rice Roll", 2}};  // nothing qualifies: the walk runs to the wrap
    EXPECT_EQ(items::deposit_one_loot("Storehouse Keeper"), std::nullopt);
    EXPECT_EQ(list_presses_, 5) << "presses 0-4: the first row again at press 2 goes on, at press 4 it ends";
    piles_ = {{"Large Red Potion", 3}};
    EXPECT_EQ(items::deposit_one_loot("Storehouse Keeper"), std::nullopt);
    EXPECT_EQ(list_presses_, 4);
}

TEST_F(Deposit, AFullStorehouseEndsTheSweepAndIsToldOnlyByTheSweepThatMetIt) {
    piles_ = {{"Wolf Fang", 12}};
    storage_full_ = true;
    keys_.clear();
    EXPECT_EQ(items::deposit_loot_sweep("Storehouse Keeper"), 0);
    EXPECT_TRUE(items::deposit_storage_full());
    // The box answered and went: the list and the keeper's menu are left, and two more Escapes
    // would open and shut the game menu.
    EXPECT_EQ(count("esc"), 2);
    storage_full_ = false;
    EXPECT_EQ(items::deposit_loot_sweep("Storehouse Keeper"), 1);
    EXPECT_FALSE(items::deposit_storage_full()) << "each sweep starts clear";
}

TEST_F(Deposit, NoKeeperNoMenuOrNoCyclesMovesNothingAndStillReports) {
    struct Case {
        const char* what;
        bool near;
        std::vector<std::string> menu;
        long long max_items;
        int keys;
    };
    const Case cases[] = {
        {"keeper not found", false, {"Take item", "Deposit item"}, 60, 0},
        {"no deposit row", true, {"Take item", "Leave"}, 60, -1},
        {"no cycles", true, {"Take item", "Deposit item"}, 0, 0},
    };
    for (const Case& c : cases) {
        piles_ = {{"Wolf Fang", 12}};
        keeper_near_ = c.near;
        menu_ = c.menu;
        keys_.clear();
        advance(60.0);  // past the speech output's repeat filter: each case's line is heard
        const size_t said = spoken().size();
        EXPECT_EQ(items::deposit_loot_sweep("Storehouse Keeper", c.max_items), 0) << c.what;
        if (c.keys == 0) {
            EXPECT_TRUE(keys_.empty()) << c.what;
        } else {
            ASSERT_FALSE(keys_.empty()) << c.what;
            EXPECT_EQ(keys_.back(), "esc") << c.what;
        }
        const auto now_spoken = spoken();
        ASSERT_GT(now_spoken.size(), said) << c.what;
        ASSERT_FALSE(now_spoken.empty());
        EXPECT_EQ(now_spoken.back(), "Deposited 0 kinds of loot into storage.") << c.what;
        EXPECT_TRUE(shared_state::suppress_focus_pause.is_set()) << c.what;
    }
}

}  // namespace
}  // namespace corvel::testing
