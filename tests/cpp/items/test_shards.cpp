// Shards against a scripted bag list and a scripted broker: the configured names, the count's two
// row forms and its stops, and the sale in batches with each failure's Escapes, inside the menu pause.
#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../restock/restock_fixture.h"
#include "actions/coordination.h"
#include "actions/find_object.h"
#include "actions/fusion.h"
#include "actions/menu_pause_ops.h"
#include "actions/quantity_entry.h"
#include "items/items.h"
#include "items/shards.h"
#include "shared_state/shared_state.h"
#include "shared_state/errands.h"
#include "actions/bag_tabs.h"

namespace corvel::testing {
namespace {

using ShardCounts = std::map<std::string, long long>;
using ShardNames = std::vector<std::string>;

class Shards : public RestockTest {
protected:
    void SetUp() override {
        RestockTest::SetUp();
        items::install_hooks();
        seams_.install(actions::nav_to_items_tab_hook(), [this](double) { return tabs_ok_; });
        seams_.install(actions::nav_to_subcategory_hook(), [this](const std::string& name, double) {
            subcategory_ = name;
            return tabs_ok_;
        });
        seams_.install(actions::find_object_hook(), [this](const std::string& name, long long, double,
                                                           const std::optional<std::string>& mode) {
            approached_.push_back(name + "/" + mode.value_or(""));
            return broker_near_;
        });
        on_key_ = [this](const std::string& k) { react(k); };
        config::set("sell_shards_enabled", std::string("true"));
        config::set("sell_shards", std::string("Level 1 Ruby Shard|Level 1 Opal Shard"));
    }

    // The bag's list (when no broker menu is open) and the broker's menu.
    void react(const std::string& k) {
        paused_at_key_.push_back(shared_state::pause_background.is_set());
        if (k == "esc") {
            broker_row_ = -1;
            return;
        }
        if (broker_row_ < 0 && k == "down" && !rows_.empty()) {
            cursor_ = (cursor_ + 1) % int(rows_.size());
            if (!rows_[cursor_].empty()) say(rows_[cursor_]);
            if (hurt_at_down_ && count("down") == hurt_at_down_) hp_ = 100;
            return;
        }
        if (k == "enter" && broker_row_ < 0) {
            if (!greets_) return;
            broker_row_ = 0;
            broker_rows_ = listed_ ? std::vector<std::string>{"Welcome to Shard Market", "Level 1 Opal Shard",
                                                              "Level 1 Ruby Shard", "Leave"}
                                   : std::vector<std::string>{"Welcome to Shard Market", "Leave"};
            ASSERT_FALSE(broker_rows_.empty());
            say(broker_rows_[0]);
            return;
        }
        if (k == "s" && broker_row_ >= 0) {
            broker_row_ = std::min(broker_row_ + 1, int(broker_rows_.size()) - 1);
            say(broker_rows_[broker_row_]);
            return;
        }
        if (k == "enter" && broker_row_ >= 0) {
            const std::string row = broker_rows_[broker_row_];
            if (row == "Sell") {
                say("Please enter quantity");
            } else if (row.find("Shard") != std::string::npos && row.find("Market") == std::string::npos) {
                chosen_ = row;
                broker_rows_ = sell_row_ ? std::vector<std::string>{"Buy", "Sell"} : std::vector<std::string>{"Buy"};
                broker_row_ = 0;
                say("Buy");
            }
        }
    }

public:
    std::vector<std::string> rows_;
    int cursor_ = -1;
    int hurt_at_down_ = 0;
    bool tabs_ok_ = true;
    std::string subcategory_;
    bool broker_near_ = true;
    bool greets_ = true;
    bool listed_ = true;
    bool sell_row_ = true;
    int broker_row_ = -1;
    std::vector<std::string> broker_rows_;
    std::string chosen_;
    std::vector<std::string> approached_;
    std::vector<bool> paused_at_key_;
};

TEST_F(Shards, OnlyTheMasterSwitchAndNonBlankNamesMakeTheList) {
    struct Case {
        const char* enabled;
        const char* names;
        ShardNames want;
    };
    const Case cases[] = {
        {"false", "Level 1 Ruby Shard", {}},
        {"true", "", {}},
        {"true", " Level 1 Ruby Shard | |Level 1 Opal Shard|", {"Level 1 Ruby Shard", "Level 1 Opal Shard"}},
        {"yes", "a|b", {"a", "b"}},
    };
    for (const Case& c : cases) {
        config::set("sell_shards_enabled", std::string(c.enabled));
        config::set("sell_shards", std::string(c.names));
        EXPECT_EQ(items::sell_shards_config(), c.want) << c.enabled << " " << c.names;
    }
}

TEST_F(Shards, TheCountReadsBothRowFormsSumsPilesAndEndsAtTheWrapWithOneEscape) {
    struct Case {
        const char* what;
        ShardNames names;
        std::vector<std::string> rows;
        ShardCounts want;
        int downs;
    };
    const Case cases[] = {
        {"name first with a thousands comma, two piles",
         {"Level 1 Ruby Shard"},
         {"Level 1 Ruby Shard: 1,250", "Level 1 Sapphire Shard: 9", "level 1 ruby shard; 3,250"},
         {{"Level 1 Ruby Shard", 4500}},
         4},
        {"count first", {"Level 1 Opal Shard"}, {"12 Level 1 Opal Shard", "3 Level 1 Opal Shard (restricted)"},
         {{"Level 1 Opal Shard", 15}}, 3},
        // The first configured name in the row has no count: the later one is not tried.
        {"first name decides", {"Ruby", "Level 1 Ruby Shard"}, {"Level 1 Ruby Shard 77 pieces"}, {}, 2},
        {"a list that repeats its row ends at the second press", {"Level 1 Ruby Shard"},
         {"Level 1 Ruby Shard: 5"}, {{"Level 1 Ruby Shard", 5}}, 2},
        {"commas alone are no count", {"Level 1 Ruby Shard"}, {"Level 1 Ruby Shard: ,,,"}, {}, 2},
        {"a spelling that differs in case adds under the configured one", {"LEVEL 1 RUBY SHARD"},
         {"Level 1 Ruby Shard: 7"}, {{"LEVEL 1 RUBY SHARD", 7}}, 2},
        // A damaged answer's piles: their sum stays at the 64-bit maximum instead of wrapping negative
        // (a negative sum would read as no shard at all).
        {"two piles at the 64-bit maximum", {"Level 1 Ruby Shard"},
         {"Level 1 Ruby Shard: 9,223,372,036,854,775,807", "level 1 ruby shard; 9223372036854775807"},
         {{"Level 1 Ruby Shard", std::numeric_limits<long long>::max()}}, 3},
    };
    for (const Case& c : cases) {
        keys_.clear();
        rows_ = c.rows;
        cursor_ = -1;
        EXPECT_EQ(actions::count_bag_shards(c.names), c.want) << c.what;
        EXPECT_EQ(count("down"), c.downs) << c.what;
        EXPECT_EQ(count("esc"), 1) << c.what;
        EXPECT_EQ(subcategory_, "Gem and enhance items");
    }
}

TEST_F(Shards, SilentStepsGoOnAndTheWalkStopsAtThreeHundred) {
    rows_ = {""};  // the list never speaks a row
    EXPECT_TRUE(actions::count_bag_shards({"Level 1 Ruby Shard"}).empty());
    EXPECT_EQ(count("down"), items::SHARD_COUNT_STEPS);
    EXPECT_EQ(count("esc"), 1);
}

TEST_F(Shards, TheCountStopsForLowHpDeathRecoveryOrNoWorld) {
    config::set("min_hp", std::string("5000"));
    hp_ = 9000;
    rows_ = {"Level 1 Ruby Shard: 1", "Level 1 Ruby Shard: 2", "Level 1 Ruby Shard: 4", "Level 1 Ruby Shard: 8",
             "Level 1 Ruby Shard: 16", "Level 1 Ruby Shard: 32", "x"};
    hurt_at_down_ = 3;  // HP drops after the third press: noticed at step 5
    EXPECT_EQ(actions::count_bag_shards({"Level 1 Ruby Shard"}), (ShardCounts{{"Level 1 Ruby Shard", 31}}));
    EXPECT_EQ(count("down"), 5);
    EXPECT_EQ(count("esc"), 1);
    EXPECT_EQ(logged_count("sell", "abandoning the shard count \u2014 HP dropped while the bag was open"), 1);

    keys_.clear();
    hp_ = 0;
    shared_state::begin_death_round();
    EXPECT_TRUE(actions::count_bag_shards({"Level 1 Ruby Shard"}).empty());
    EXPECT_EQ(keys_, std::vector<std::string>{"esc"});
    shared_state::death_recovering().clear();

    keys_.clear();
    world_live_ = false;
    EXPECT_TRUE(actions::count_bag_shards({"Level 1 Ruby Shard"}).empty());
    EXPECT_TRUE(keys_.empty()) << "no key into a dead client";
}

TEST_F(Shards, AnUnreachableCategoryCostsOneEscape) {
    tabs_ok_ = false;
    EXPECT_TRUE(actions::count_bag_shards({"Level 1 Ruby Shard"}).empty());
    EXPECT_EQ(keys_, std::vector<std::string>{"esc"});
    EXPECT_EQ(logged_count("sell", "could not reach the 'Gem and enhance items' category"), 1);
}

// The sale: the game confirms each typed quantity with one line, which is also its reaction.
class ShardSale : public Shards {
protected:
    void SetUp() override {
        Shards::SetUp();
        actions::detail::reset_quantity_routes();
        seams_.install(keyboard::type_digits_hook(),
                       [this](std::string_view digits, double, const std::optional<std::string>& route) {
                           typed_.emplace_back(digits);
                           typed_paused_.push_back(shared_state::pause_background.is_set());
                           if (answer_ == "sold") broker_row_ = -1;  // the menu closes after every sale
                           if (!answer_.empty())
                               say(answer_ == "sold" ? "Sold " + std::string(digits) + " " + chosen_ + " for 1,000 arnebia"
                                                     : answer_,
                                   0.3);
                           return route.value_or("sendinput");
                       });
        seams_.install(keyboard::submit_quantity_hook(), [](const std::optional<std::string>&) { return true; });
        seams_.install(keyboard::escape_quantity_hook(), [this] {
            ++box_escapes_;
            broker_row_ = -1;  // this broker backs out of everything with the box
        });
    }
    void TearDown() override {
        actions::detail::reset_quantity_routes();
        Shards::TearDown();
    }
public:
    std::vector<std::string> typed_;
    std::vector<bool> typed_paused_;
    std::string answer_ = "sold";  // "": the box stays silent
    int box_escapes_ = 0;
};

TEST_F(ShardSale, FourThousandFiveHundredGoAsTwoThousandTwoThousandAndFiveHundred) {
    rows_ = {"Level 1 Ruby Shard: 4,500"};
    EXPECT_EQ(items::sell_shards_to_broker("the bag is full"), (std::pair<long long, long long>{1, 3}));
    EXPECT_EQ(typed_, (std::vector<std::string>{"2000", "2000", "500"}));
    ASSERT_EQ(approached_.size(), 3u) << "the broker's menu closes after every sale";
    ASSERT_FALSE(approached_.empty());
    EXPECT_EQ(approached_.front(), "Shard Broker/npc");
    EXPECT_EQ(logged_count("sell", "selling: Level 1 Ruby Shard x4500 \u2014 the bag is full"), 1);
    EXPECT_EQ(logged_count("sell", "sold 2000 Level 1 Ruby Shard"), 2);
    EXPECT_EQ(logged_count("sell", "shard selling done \u2014 1 kinds in 3 sales \u2014 the bag is full"), 1);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Selling 1 kinds of shards, the bag is full.",
                                                  "Sold 1 kinds of shards, the bag is full."}));
    EXPECT_TRUE(shared_state::suppress_focus_pause.is_set());
}

TEST_F(ShardSale, TheBrokerDialogAndItsQuantityBoxRunInsideTheMenuPause) {
    rows_ = {"Level 1 Ruby Shard: 30"};
    items::sell_shards_to_broker();
    ASSERT_EQ(typed_paused_, std::vector<bool>{true}) << "potion digits must not land in the box";
    // Every key from the greeting's Enter on came while the pause was held.
    const auto enter = std::find(keys_.begin(), keys_.end(), "enter") - keys_.begin();
    for (size_t i = enter; i < keys_.size(); ++i) EXPECT_TRUE(paused_at_key_[i]) << keys_[i];
    EXPECT_FALSE(shared_state::pause_background.is_set());
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Sold 1 kinds of shards.") << "no comma without a reason";
}

TEST_F(ShardSale, EachFailureEndsOnlyThatNameWithItsOwnEscapes) {
    struct Case {
        const char* what;
        std::function<void(ShardSale&)> arrange;
        int escapes;  // during the sale, after the count's own
        const char* line;
    };
    const Case cases[] = {
        {"no broker", [](ShardSale& t) { t.broker_near_ = false; }, 0, "shard broker 'Shard Broker' not found from here"},
        {"no greeting", [](ShardSale& t) { t.greets_ = false; }, 1,
         "the broker's menu did not open \u2014 skipping 'Level 1 Opal Shard' this time"},
        {"not in the list", [](ShardSale& t) { t.listed_ = false; }, 1, "'Level 1 Ruby Shard' is not in the broker's list"},
        {"no sell row", [](ShardSale& t) { t.sell_row_ = false; }, 2, "no 'sell' row after the shard entry"},
        {"an answer that is no sale", [](ShardSale& t) { t.answer_ = "You hesitate."; }, 1, nullptr},
        {"a silent quantity box", [](ShardSale& t) { t.answer_ = ""; }, 0, nullptr},
    };
    for (const Case& c : cases) {
        keys_.clear();
        typed_.clear();
        broker_near_ = greets_ = listed_ = sell_row_ = true;
        answer_ = "sold";
        broker_row_ = -1;
        cursor_ = -1;
        rows_ = {"Level 1 Opal Shard: 10", "Level 1 Ruby Shard: 20"};
        c.arrange(*this);
        const auto result = items::sell_shards_to_broker();
        EXPECT_EQ(result, (std::pair<long long, long long>{0, 0})) << c.what;
        // Both names were tried once each: a failed batch ends its name, not the sale.
        EXPECT_EQ(count("esc") - 1, 2 * c.escapes) << c.what;
        if (c.line) {
            EXPECT_GE(logged_count("sell", c.line), 1) << c.what;
        }
    }
}

TEST_F(ShardSale, NothingConfiguredOrCarriedSellsNothing) {
    config::set("sell_shards_enabled", std::string("false"));
    int paused_card = 0;
    seams_.install(actions::xp_card_auto_pause_hook(), [&] { ++paused_card; });
    EXPECT_EQ(items::sell_shards_to_broker(), (std::pair<long long, long long>{0, 0}));
    EXPECT_TRUE(keys_.empty());
    EXPECT_EQ(paused_card, 0);

    config::set("sell_shards_enabled", std::string("true"));
    rows_ = {"Level 1 Garnet Shard: 40"};
    EXPECT_EQ(items::sell_shards_to_broker(), (std::pair<long long, long long>{0, 0}));
    EXPECT_EQ(paused_card, 1);
    EXPECT_EQ(spoken(), std::vector<std::string>{"No shards to sell."});
    EXPECT_TRUE(approached_.empty());
}

TEST_F(ShardSale, ADeathRecoveryStopsTheSaleWithoutTheNameInProgress) {
    rows_ = {"Level 1 Ruby Shard: 4,100"};
    seams_.install(keyboard::submit_quantity_hook(), [this](const std::optional<std::string>&) {
        if (typed_.size() == 1) shared_state::begin_death_round();  // after the first sale is under way
        return true;
    });
    EXPECT_EQ(items::sell_shards_to_broker(), (std::pair<long long, long long>{0, 1}));
    shared_state::death_recovering().clear();
    EXPECT_EQ(logged_count("sell", "shard selling done"), 0);
}

}  // namespace
}  // namespace corvel::testing
