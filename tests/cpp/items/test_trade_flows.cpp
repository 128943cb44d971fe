// The trade commands against a scripted NPC on the manual clock: the storehouse's outcomes with their
// Escapes and sentences, a take refused by a late "overweight", a deposit confirmed by the very
// answer to its quantity, and the walks' ends (the buyer's cap, the gem ceiling, the shard sets,
// the forging target).
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../restock/restock_fixture.h"
#include "actions/find_object.h"
#include "actions/shop_quantity.h"
#include "items/overweight.h"
#include "items/trade.h"
#include "keyboard/keyboard.h"
#include "shared_state/shared_state.h"

namespace corvel::testing {
namespace {

// One NPC: Enter on it speaks its menu's first row; Enter on a menu row opens the list (or calls
// on_pick_); "s" walks the open list, wrapping; Enter on a list row calls on_row_ with its index.
// Escape closes the top layer or, with nothing open, opens the game menu; the position key is
// answered only with nothing open.
class Trade : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        seams_.install(actions::find_object_hook(), [this](const std::string& name, long long, double,
                                                           const std::optional<std::string>& mode) {
            searched_.push_back(name + "/" + mode.value_or(""));
            return npc_near_;
        });
        seams_.install(keyboard::type_digits_hook(), [this](std::string_view v, double, const std::optional<std::string>&) {
            typed_.emplace_back(v);
            return std::string("sendinput");
        });
        seams_.install(keyboard::submit_quantity_hook(), [this](const std::optional<std::string>&) {
            answer();
            return true;
        });
        seams_.install(keyboard::escape_quantity_hook(), [] {});
        on_key_ = [this](const std::string& k) { react(k); };
        shared_state::suppress_focus_pause.set();
    }
    void TearDown() override {
        items::disable_clearbag();
        RestockTest::TearDown();
    }

    void react(const std::string& k) {
        paused_.push_back(shared_state::pause_background.is_set());
        focus_pause_.push_back(shared_state::suppress_focus_pause.is_set());
        if (k == "esc") {
            if (game_menu_open_) {
                game_menu_open_ = false;
            } else if (depth_ > 0) {
                --depth_;
            } else {
                game_menu_open_ = true;
                ++game_menus_;
            }
            return;
        }
        if (k == "e" && depth_ == 0 && !game_menu_open_) say("Meadow;120;45;");
        if (k == "s" && depth_ == 1 && !menu_.empty()) {
            menu_at_ = (menu_at_ + 1) % int(menu_.size());
            say(menu_[menu_at_]);
        } else if (k == "s" && depth_ >= 2 && !rows_.empty()) {
            at_ = (at_ + 1) % int(rows_.size());
            say(rows_[at_]);
        } else if (k == "enter" && depth_ == 0) {
            depth_ = 1;
            menu_at_ = 0;
            if (!menu_.empty()) say(menu_[0]);
        } else if (k == "enter" && depth_ == 1) {
            depth_ = 2;
            at_ = -1;
        } else if (k == "enter" && depth_ >= 2 && at_ >= 0 && on_row_) {
            on_row_(at_);
        } else if (k == "enter" && depth_ >= 2 && k_typed_enter_) {
            k_typed_enter_();
        }
    }
    // The game's answer to a submitted storehouse quantity.
    void answer() {
        if (!answer_.empty()) say(answer_, 0.05);
        if (answer_ == "taken out") depth_ = 0;  // a take served closes the list and the menu at once
    }

    void storehouse(std::vector<std::string> rows) {
        menu_ = {"item storage", "deposit item", "Leave"};
        rows_ = std::move(rows);
        on_row_ = [this](int) {
            if (prompt_) say("Please fill in the quantity");
        };
    }

    std::vector<std::string> searched_, typed_, menu_, rows_;
    std::vector<bool> paused_, focus_pause_;
    std::function<void(int)> on_row_;
    std::function<void()> k_typed_enter_;
    std::string answer_;
    bool npc_near_ = true, prompt_ = true, game_menu_open_ = false;
    int depth_ = 0, menu_at_ = 0, at_ = -1, game_menus_ = 0;
};

TEST_F(Trade, TheStorehouseEndingsPressTheirEscapesAndSayTheirSentences) {
    struct Case {
        const char* what;
        bool take;
        const char* answer;
        bool prompt;
        const char* item;
        int escapes;
        bool result;
        std::vector<std::string> spoken;
    };
    const Case cases[] = {
        // The storehouse closed both itself: an Escape would open the game menu.
        {"take answered", true, "taken out", true, "red potion", 0, true, {"Took red potion from storage"}},
        {"take refused", true, "Please enter the quantity correctly", true, "red potion", 2, false,
         {"Could not take red potion from storage"}},
        {"take without a prompt", true, "", false, "red potion", 2, false, {"Could not take red potion from storage"}},
        {"take of an absent item", true, "", true, "Mana Elixir", 2, false, {"Could not take Mana Elixir from storage"}},
        {"deposit confirmed by the answer itself", false, "deposited", true, "red potion", 2, true,
         {"Deposited red potion"}},
        {"deposit never confirmed", false, "storage is full", true, "red potion", 2, false,
         {"red potion not found in bag to deposit"}},
        {"deposit without a prompt", false, "", false, "red potion", 2, false,
         {"red potion not found in bag to deposit"}},
    };
    for (const Case& c : cases) {
        keys_.clear();
        typed_.clear();
        depth_ = game_menus_ = 0;
        storehouse({"Large Red Potion: 40", "Red Potion: 3"});
        answer_ = c.answer;
        prompt_ = c.prompt;
        const auto before = spoken().size();
        const bool result = c.take ? items::take_from_storage(c.item, 0) : items::deposit_to_storage(c.item, -3);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(count("esc"), c.escapes) << c.what;
        EXPECT_EQ(depth_, 0) << c.what << ": the list or the keeper's menu left open";
        EXPECT_EQ(game_menus_, 0) << c.what;
        ASSERT_FALSE(keys_.empty()) << c.what;
        EXPECT_EQ(keys_.back(), "e") << c.what << ": the flow ends with the world answering";
        const auto all = spoken();
        EXPECT_EQ(std::vector<std::string>(all.begin() + long(before), all.end()), c.spoken) << c.what;
        EXPECT_TRUE(shared_state::suppress_focus_pause.is_set()) << c.what;
        EXPECT_FALSE(shared_state::pause_background.is_set()) << c.what;
        if (c.prompt && std::string(c.item) == "red potion") {
            EXPECT_EQ(typed_, std::vector<std::string>{"9999"}) << c.what;
        }
    }
    // The first row holding the name was taken: the walk stopped at "Large Red Potion".
    EXPECT_EQ(count("s"), 1 + 1);  // one step to "deposit item", one to the first row
}

TEST_F(Trade, AnAbsentItemCostsTheWholeWalkAndTheFocusPauseIsOffOnlyInsideTheDialog) {
    storehouse({"Large Red Potion: 40"});
    EXPECT_FALSE(items::take_from_storage("Mana Elixir"));
    EXPECT_EQ(count("s"), 50);
    depth_ = 0;
    keys_.clear();
    focus_pause_.clear();
    EXPECT_FALSE(items::deposit_to_storage("Mana Elixir"));
    EXPECT_EQ(count("s"), 1 + 100);
    for (bool set : focus_pause_) EXPECT_FALSE(set);
    EXPECT_TRUE(shared_state::suppress_focus_pause.is_set());

    npc_near_ = false;
    keys_.clear();
    shared_state::suppress_focus_pause.clear();  // a caller's own state is left alone
    EXPECT_FALSE(items::take_from_storage("Large Red Potion"));
    EXPECT_TRUE(keys_.empty());
    EXPECT_FALSE(shared_state::suppress_focus_pause.is_set());
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Storage NPC not found");
    ASSERT_FALSE(searched_.empty());
    EXPECT_EQ(searched_.back(), "Ansible Space-Time Storehouse/npc");
    shared_state::suppress_focus_pause.set();
}

TEST_F(Trade, ATakeTheStorehouseRefusesAsOverweightFails) {
    items::enable_clearbag();
    storehouse({"Large Red Potion: 40"});
    answer_ = "overweight";  // the refusal is the box's only answer, heard inside the shop window
    EXPECT_FALSE(items::take_from_storage("Large Red Potion", 25));
    EXPECT_EQ(typed_, std::vector<std::string>{"25"});
    EXPECT_EQ(count("esc"), 2) << "the list and the keeper's menu";
    EXPECT_EQ(depth_, 0);
    EXPECT_EQ(game_menus_, 0);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Could not take Large Red Potion from storage");

    // Without the handler nothing records refusals: the same answer reads as a take.
    items::disable_clearbag();
    depth_ = 0;
    EXPECT_TRUE(items::take_from_storage("Large Red Potion", 25));
}

TEST_F(Trade, TheBuyerWalkStopsAtItsCapWhenTheEndLineNeverComes) {
    menu_ = {"Hello, what would you like to sell?"};
    rows_ = {"12 Carp;Unit price 30 arnebia;cannot be sold", "Tide chart"};
    depth_ = 0;
    // Enter on the buyer opens its list straight away.
    on_key_ = [this](const std::string& k) {
        if (k == "enter" && depth_ == 0) {
            depth_ = 2;
            at_ = -1;
            ASSERT_FALSE(menu_.empty());
            say(menu_[0]);
            return;
        }
        react(k);
    };
    EXPECT_FALSE(items::sell_collection("Fish"));
    EXPECT_EQ(searched_, std::vector<std::string>{"Herb Buyer/"});
    EXPECT_EQ(count("s"), 200);
    EXPECT_EQ(count("esc"), 1);
    EXPECT_TRUE(typed_.empty());

    keys_.clear();
    rows_ = {"12 Carp;Unit price 30 arnebia", "You have no fish to sell"};
    depth_ = 0;
    on_row_ = [this](int) { say("Please enter the quantity"); };
    EXPECT_TRUE(items::sell_collection("fish"));
    EXPECT_EQ(typed_, std::vector<std::string>{"12"});
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "All fish sold");
    EXPECT_EQ(count("esc"), 0);
    ASSERT_FALSE(searched_.empty());
    EXPECT_EQ(searched_.back(), "Aquaculture Buyer/");
}

TEST_F(Trade, GemSynthesisTakesOnlyRowsOfThreeBelowTheCeiling) {
    menu_ = {"gem synthesis;Synthesize higher-level gems with lower-level gems", "shard synthesis;Use shards"};
    rows_ = {"Level 2 Ruby 3", "Level 2 Opal 2", "Level 6 Topaz 9", "Level 5 Jade 4"};
    std::vector<int> offered;
    on_row_ = [&](int at) {
        if (depth_ == 2) {
            offered.push_back(at);
            depth_ = 3;  // the offer; its row
            say("Synthesize 3 gems for 200 arnebia");
        }
    };
    // On the offer "s" speaks its row and Enter confirms it.
    on_key_ = [&](const std::string& k) {
        if (depth_ == 3 && k == "s") return say("OK to Synthesize");
        if (depth_ == 3 && k == "enter") {
            depth_ = 2;
            return;
        }
        react(k);
    };
    EXPECT_TRUE(items::master_synth(6));
    EXPECT_EQ(count("s"), 200 + int(offered.size()));
    std::set<int> rows(offered.begin(), offered.end());
    EXPECT_EQ(rows, (std::set<int>{0, 3}));  // three Ruby, four Jade; not two Opal, not the ceiling's Topaz
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Gem synthesis done. " + std::to_string(offered.size()) + " syntheses attempted.");
    EXPECT_EQ(count("esc"), 1);

    keys_.clear();
    offered.clear();
    depth_ = 0;
    EXPECT_TRUE(items::master_synth(2));
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(spoken().back(), "Gem synthesis done. 0 syntheses attempted.");
    EXPECT_EQ(count("esc"), 1);

    keys_.clear();
    depth_ = 0;
    rows_ = {"You have no gems available for synthesizing"};
    EXPECT_TRUE(items::master_synth());
    EXPECT_EQ(count("s"), 1);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Gem synthesis done. 0 syntheses attempted.");
}

TEST_F(Trade, ShardSynthesisOrdersWholeSetsOfFourAndEndsWhenTheListComesRound) {
    menu_ = {"gem synthesis;Synthesize", "shard synthesis;Use shards"};
    rows_ = {"Level 1 Ruby Shard7", "Level 1 Opal Shard8", "Level 1 Jade Shard3", "Level 1 Topaz Shard 9"};
    on_row_ = [this](int) { say("Press here to enter the number of Level 1 gems"); };
    EXPECT_TRUE(items::master_synth_frag());
    // The game's rows do not change here, so each pass orders again until a pass without an order.
    ASSERT_GE(typed_.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(typed_.begin(), typed_.begin() + 2), (std::vector<std::string>{"1", "2"}));
    for (const std::string& t : typed_) EXPECT_TRUE(t == "1" || t == "2") << t;
    EXPECT_EQ(count("esc"), 1);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back().rfind("Shard synthesis done. ", 0), 0u);

    keys_.clear();
    typed_.clear();
    depth_ = 0;
    rows_ = {"Level 1 Jade Shard3"};  // the list does not move: the second step hears the first row
    EXPECT_TRUE(items::master_synth_frag());
    EXPECT_EQ(count("s"), 1 + 2);
    EXPECT_EQ(spoken().back(), "Shard synthesis done. 0 gems created.");
}

TEST_F(Trade, TheGemsOrderedFromHugePilesAddUpToTheLargestCountNeverANegativeOne) {
    menu_ = {"gem synthesis;Synthesize", "shard synthesis;Use shards"};
    rows_ = {"Level 1 Ruby Shard9223372036854775807", "Level 1 Opal Shard9223372036854775807"};
    on_row_ = [this](int) { say("Press here to enter the number of Level 1 gems"); };
    EXPECT_TRUE(items::master_synth_frag());
    ASSERT_GE(typed_.size(), 5u);  // five orders of 2^61 gems already pass the 64-bit range
    EXPECT_EQ(typed_.front(), "2305843009213693951");
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Shard synthesis done. 9223372036854775807 gems created.");
}

TEST_F(Trade, TheForgerForgesItemsWhoseNextLevelFitsTheTarget) {
    menu_ = {"enhance equipment", "Leave"};
    std::vector<std::string> picked;
    on_row_ = [&](int at) { picked.push_back(rows_[at]); };
    // The equipment list opens with a second Enter after the menu row.
    on_key_ = [&](const std::string& k) {
        if (k == "enter" && depth_ == 2 && at_ < 0) return;
        react(k);
    };
    rows_ = {"Iron Sword;Enhancement level increased from 4 to 5", "start forging",
             "Iron Helm;Enhancement level increased from 5 to 6", "start forging",
             "lack of Level 3 Enhance Crystal"};
    EXPECT_TRUE(items::master_weapons());
    EXPECT_EQ(picked, std::vector<std::string>{"start forging"});
    EXPECT_EQ(count("s"), 5);  // the item that fits, its "start forging", the one passed, its row, the end
    EXPECT_EQ(spoken()[spoken().size() - 2], "Not enough enhance crystals");
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Equipment upgrade done. 1 upgrades attempted.");
    EXPECT_EQ(count("esc"), 1);

    keys_.clear();
    picked.clear();
    depth_ = 0;
    rows_ = {"Iron Sword;Enhancement level increased from 4 to 5", "Equipment Enhance Boost Rune;2 left",
             "start forging", "Iron Helm;the equipment you are wearing cannot be enhanced",
             "lack of Level 3 Enhance Crystal"};
    EXPECT_TRUE(items::master_weapons(5, true, false));
    EXPECT_EQ(picked, (std::vector<std::string>{"Equipment Enhance Boost Rune;2 left", "start forging"}));
    EXPECT_EQ(spoken().back(), "Equipment upgrade done. 1 upgrades attempted.");

    keys_.clear();
    depth_ = 0;
    rows_ = {"lack of Level 3 Enhance Crystal", "Iron Sword;Enhancement level increased from 1 to 2"};
    EXPECT_TRUE(items::master_weapons());
    EXPECT_EQ(count("s"), 1);
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Equipment upgrade done. 0 upgrades attempted.");
    for (bool paused : paused_) EXPECT_TRUE(paused);
}

}  // namespace
}  // namespace corvel::testing
