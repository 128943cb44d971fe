// The discard pass against a scripted bag: exact names with the spoken counts, a rejected number
// skipped, the walk's wrap, the guards before any key, the menu pause over the whole pass, and the
// keyboard handed back to the world with nothing left open.
#include <algorithm>
#include <string>
#include <vector>

#include "actions/quantity_entry.h"
#include "items/discard.h"
#include "items/items.h"
#include "shared_state/shared_state.h"
#include "../restock/restock_fixture.h"
#include "actions/bag_tabs.h"

namespace corvel::testing {
namespace {

using Lines = std::vector<std::string>;

class Discard : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        actions::detail::reset_quantity_routes();
        seams_.install(actions::nav_to_items_tab_hook(), [this](double) {
            cursor_ = -1;
            return tabs_ok_;
        });
        seams_.install(actions::nav_to_subcategory_hook(), [this](const std::string& name, double) {
            subcategory_ = name;
            cursor_ = -1;
            return tabs_ok_;
        });
        seams_.install(keyboard::type_digits_hook(),
                       [this](std::string_view digits, double, const std::optional<std::string>& route) {
                           typed_.emplace_back(digits);
                           typed_paused_.push_back(shared_state::pause_background.is_set());
                           answer(std::string(digits));
                           return route.value_or("sendinput");
                       });
        seams_.install(keyboard::submit_quantity_hook(), [](const std::optional<std::string>&) { return true; });
        seams_.install(keyboard::escape_quantity_hook(), [] {});
        // The game's layers are counted; the bag bar walks with nothing open.
        on_key_ = [this](const std::string& k) {
            paused_at_key_.push_back(shared_state::pause_background.is_set());
            layer_key(k, open_, game_menus_);
            if (k == "down" && !rows_.empty()) {
                cursor_ = (cursor_ + 1) % int(rows_.size());
                say(rows_[cursor_]);
            } else if (k == items::DISCARD_CHORD && cursor_ >= 0) {
                asked_ = cursor_;
                say("Please enter quantity");
            }
        };
        config::set("bag_discard_items", std::string("Wolf Fang, Bone, Iron Ore"));
    }
    void TearDown() override {
        actions::detail::reset_quantity_routes();
        shared_state::suppress_focus_pause.set();
        RestockTest::TearDown();
    }
    // The game takes exactly the stack's count; anything else is "not enough", said at once.
    void answer(const std::string& digits) {
        if (asked_ < 0) return;
        const auto row = health::parse_bag_line(rows_[asked_]);
        if (reject_all_ || !row || std::to_string(row->count) != digits) {
            say("not enough", 0.2);
            return;
        }
        gone_.push_back(row->name);
        rows_.erase(rows_.begin() + asked_);
        asked_ = -1;
        say("You discarded " + digits, 0.2);
    }

public:
    Lines rows_;
    int cursor_ = -1, asked_ = -1, open_ = 0, game_menus_ = 0;
    bool tabs_ok_ = true, reject_all_ = false;
    std::string subcategory_;
    Lines typed_, gone_;
    std::vector<bool> typed_paused_, paused_at_key_;
};

TEST_F(Discard, OnlyWholeListedNamesGoEachWithItsOwnSpokenCountInsideTheMenuPause) {
    rows_ = {"31 Wolf Fang (restricted)", "5 Wolf", "Wolf Fang Tooth: 3", "Bone: 0", "Large Red Potion: 50",
             "Iron Ore: 12"};
    EXPECT_EQ(items::discard_configured_items(), 2);
    EXPECT_EQ(gone_, (Lines{"wolf fang", "iron ore"}));
    EXPECT_EQ(typed_, (Lines{"31", "12"})) << "never a blanket number";
    EXPECT_EQ(subcategory_, "All items");
    EXPECT_EQ(rows_, (Lines{"5 Wolf", "Wolf Fang Tooth: 3", "Bone: 0", "Large Red Potion: 50"}));
    EXPECT_TRUE(std::all_of(paused_at_key_.begin(), paused_at_key_.end(), [](bool p) { return p; }))
        << "a potion key could land in the quantity box";
    EXPECT_EQ(typed_paused_, (std::vector<bool>{true, true}));
    EXPECT_FALSE(shared_state::pause_background.is_set());
    EXPECT_TRUE(shared_state::suppress_focus_pause.is_set());
    EXPECT_EQ(count("esc"), 0) << "nothing was left open for an Escape to close";
    EXPECT_EQ(game_menus_, 0);
    EXPECT_EQ(logged_count("bag", "discarded all 31 'wolf fang' (1 stacks so far)"), 1);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Discarded 2 kinds of loot.");
}

TEST_F(Discard, ARejectedNumberLeavesTheStackAndEveryMeetingCostsATransaction) {
    rows_ = {"31 Wolf Fang", "Iron Ore: 12"};
    reject_all_ = true;
    const size_t said = spoken().size();
    EXPECT_EQ(items::discard_configured_items(3), 0) << "a refusal said as the box's answer is no discard";
    EXPECT_EQ(typed_, (Lines{"31", "31", "31"}));
    EXPECT_EQ(rows_.size(), 2u);
    EXPECT_EQ(logged_count("bag", "discard: the game rejected quantity 31 for 'wolf fang' \u2014 skipping it"), 3);
    EXPECT_EQ(spoken().size(), said) << "a pass that destroyed nothing ends silently";
}

TEST_F(Discard, TheWalkEndsAtTheFirstRowAgainEvenOnTheVeryNextRow) {
    rows_ = {"3 Copper Bar", "3 COPPER BAR", "Iron Ore: 12"};
    EXPECT_EQ(items::discard_configured_items(), 0);
    EXPECT_EQ(count("down"), 2);
    EXPECT_TRUE(typed_.empty());
}

TEST_F(Discard, NothingIsPressedWithoutAListOrAWorldAndAnEmptyPassOnlyProbesTheWorld) {
    struct Case {
        const char* what;
        const char* list;
        bool world;
        long long max_items;
        Lines keys;
    };
    const Case cases[] = {
        {"no list", "", true, 60, {}},
        {"blank list", " , ", true, 60, {}},
        {"no live world", "Bone", false, 60, {}},
        {"no transactions", "Bone", true, 0, {"e"}},
        {"tabs unreachable", "Bone", true, 60, {"e"}},
    };
    for (const Case& c : cases) {
        rows_ = {"Bone: 4"};
        config::set("bag_discard_items", std::string(c.list));
        world_live_ = c.world;
        tabs_ok_ = std::string(c.what) != "tabs unreachable";
        keys_.clear();
        const size_t said = spoken().size();
        EXPECT_EQ(items::discard_configured_items(c.max_items), 0) << c.what;
        EXPECT_EQ(keys_, c.keys) << c.what;
        EXPECT_EQ(spoken().size(), said) << c.what;
    }
    EXPECT_EQ(refused_, (Lines{"the bag discard", "the bag discard", "the bag discard"}));
}

TEST_F(Discard, LowHealthEndsThePassAtTheNextFifthRow) {
    config::set("min_hp", int64_t{25000});
    hp_ = 3000;
    rows_ = {"Bone: 4"};
    EXPECT_EQ(items::discard_configured_items(), 0);
    EXPECT_EQ(keys_, (Lines{"e"})) << "only the closing probe of the world";
}

TEST_F(Discard, EveryCloseLeavesNothingOpenAndNeverOpensTheGameMenu) {
    struct Case {
        const char* what;
        int open_at_start;
        bool reject;
        long long destroyed;
        int escapes;
    } cases[] = {
        {"the bag bar, two stacks", 0, false, 2, 0},
        {"a bag a caller opened closes after the first stack", 1, false, 2, 1},
        {"rejected numbers", 0, true, 0, 0},
        {"a bag a caller opened, rejected numbers", 1, true, 0, 1},
    };
    for (const auto& c : cases) {
        rows_ = {"31 Wolf Fang", "Iron Ore: 12"};
        reject_all_ = c.reject;
        open_ = c.open_at_start;
        game_menus_ = 0;
        keys_.clear();
        EXPECT_EQ(items::discard_configured_items(3), c.destroyed) << c.what;
        EXPECT_EQ(open_, 0) << c.what;
        EXPECT_EQ(game_menus_, 0) << c.what;
        EXPECT_EQ(count("esc"), c.escapes) << c.what;
        ASSERT_FALSE(keys_.empty()) << c.what;
        EXPECT_EQ(keys_.back(), "e") << c.what << ": the pass ends with the world answering";
    }
}

}  // namespace
}  // namespace corvel::testing
