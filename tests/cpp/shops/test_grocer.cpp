// The grocer against a scripted shop: the money ladder, the outcome precedence over scripted lines,
// the purse debited only for a confirmed sale, and lower-case names in and out.
#include <string>
#include <vector>

#include "counter_fixture.h"
#include "shared_state/errands.h"
#include "items/holds.h"

namespace corvel::testing {

namespace sh = corvel::shops;

namespace {

// The orders a run of money refusals asks for, starting from `first`, until the item is capped.
std::vector<long long> ladder_from(long long first) {
    std::vector<long long> asked{first};
    long long ladder = 99;
    while (auto less = sh::grocer_smaller_order(asked.back(), ladder)) {
        asked.push_back(*less);
        ladder = *less;
    }
    return asked;
}

TEST(GrocerLadder, StepsDownByQuartersThenOneThenCaps) {
    EXPECT_EQ(ladder_from(20), (std::vector<long long>{20, 5, 1}));
    EXPECT_EQ(ladder_from(3), (std::vector<long long>{3, 1}));
    EXPECT_EQ(ladder_from(1), (std::vector<long long>{1}));
    EXPECT_EQ(ladder_from(400), (std::vector<long long>{400})) << "a quarter of 99 or more is no step down";
    EXPECT_EQ(ladder_from(395), (std::vector<long long>{395, 98, 24, 6, 1}));
}

const char* const kRice = "Pet Rice Roll;unit price 1000 arnebia";
const char* const kPlier = "Large Plier;unit price 500 arnebia";

class Grocer : public CounterTest {
protected:
    void SetUp() override {
        CounterTest::SetUp();
        menu_ = {"Purchase", "Leave"};
        list_option_ = "Purchase";
        prompt_text_ = "Please enter quantity";
        closes_on_take_ = false;
        rows_ = {kRice, kPlier};
    }
    actions::ItemCounts buy(const actions::WantList& items) { return actions::buy_from_grocer(items); }
};

TEST_F(Grocer, EveryVisitEndsWithTheWorldInFront) {
    struct Case {
        const char* what;
        std::vector<std::string> menu;
        bool enter_opens;
    };
    const Case cases[] = {
        {"a sale: the list, then the NPC's menu behind it", {"Purchase", "Leave"}, true},
        {"no purchase option in the NPC's menu", {"Leave"}, true},
        {"Enter at the grocer opens nothing", {"Purchase", "Leave"}, false},
    };
    for (const Case& c : cases) {
        menu_ = c.menu;
        enter_opens_ = c.enter_opens;
        answer_ = [](const std::string&, const std::string&) {
            return std::vector<CounterLine>{{0.1, "You bought 2 Pet Rice Roll"}};
        };
        buy({{"pet rice roll", 2}});
        EXPECT_TRUE(in_world()) << c.what << (game_menu_ ? ": the game menu is open" : ": a menu is still open");
        game_menu_ = false, in_list_ = false, menu_row_ = -1;
    }
}

struct GrocerCase {
    const char* label;
    std::vector<CounterLine> answer;
    bool counted;
    long long balance_after;
    const char* said;
    bool room_capped, money_capped;
    int window_escapes;
};

// A search the death cut short is no news of the grocer: the next trip goes to it.
TEST_F(Grocer, ASearchADeathCutShortPutsNoHoldOnTheGrocer) {
    die_during_the_search();
    {
        const shared_state::ErrandToken trip;
        EXPECT_TRUE(buy({{"pet rice roll", 5}}).empty());
    }
    shared_state::death_recovering().clear();
    EXPECT_FALSE(items::grocer_on_hold());
    EXPECT_EQ(said_count("Grocer not found."), 0);
    EXPECT_TRUE(keys_.empty());
}

TEST_F(Grocer, ARowWhosePriceCannotBeReadIsNotBought) {
    answer_ = [](const std::string&, const std::string&) { return std::vector<CounterLine>{{0.1, "Pet Rice Roll"}}; };
    rows_ = {"Pet Rice Roll;unit price 0 arnebia"};
    EXPECT_TRUE(buy({{"pet rice roll", 5}}).empty());
    EXPECT_TRUE(typed_.empty()) << "no quantity is typed";
    EXPECT_EQ(logged_count("grocer", "the price of pet rice roll reads '0', which is no price \u2014 not buying it"), 1);
}

// A price beyond 64 bits is one the bot cannot read, not one a purse of a million cannot pay.
TEST_F(Grocer, ARowPricedPastAnyNumberIsSaidUnreadableAndCappedWithNoDialog) {
    answer_ = [](const std::string&, const std::string&) { return std::vector<CounterLine>{{0.1, "Pet Rice Roll"}}; };
    purse::note_balance(1000000);
    rows_ = {"Pet Rice Roll;unit price 10,000,000,000,000,000,000 arnebia"};
    EXPECT_TRUE(buy({{"pet rice roll", 5}}).empty());
    EXPECT_TRUE(typed_.empty()) << "no quantity is typed";
    EXPECT_TRUE(items::bag_capped("pet rice roll")) << "no later trip comes back for it";
    EXPECT_EQ(said_count("Not enough Arnebia for pet rice roll."), 0);
    EXPECT_EQ(said_count("Not buying pet rice roll: its price reads 10,000,000,000,000,000,000, which is no price the "
                         "bot can read."),
              1);
}

class GrocerOutcome : public Grocer, public ::testing::WithParamInterface<GrocerCase> {};

TEST_P(GrocerOutcome, FollowsThePrecedenceOfTheGamesLines) {
    const GrocerCase& c = GetParam();
    purse::note_price("Pet Rice Roll", 10);
    purse::note_balance(100000);
    rows_ = {kRice};
    answer_ = [&](const std::string&, const std::string& typed) {
        // After a money refusal the retry is answered like a sale, so only the first order is scripted.
        if (typed != "20") return std::vector<CounterLine>{{0.1, typed + " Pet Rice Roll"}, {1.0, "Pet Rice Roll"}};
        return c.answer;
    };
    const auto bought = buy({{"pet rice roll", 20}});
    EXPECT_EQ(bought.count("pet rice roll") && bought.at("pet rice roll") == 20, c.counted) << c.label;
    EXPECT_EQ(purse::balance(), c.balance_after) << c.label;
    EXPECT_EQ(said_count(c.said), 1) << c.label;
    EXPECT_EQ(items::bag_capped("pet rice roll"), c.room_capped || c.money_capped) << c.label;
    EXPECT_EQ(items::money_capped("pet rice roll"), c.money_capped) << c.label;
    EXPECT_EQ(window_escapes_, c.window_escapes) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GrocerOutcome,
    ::testing::Values(
        GrocerCase{"confirmed", {{0.1, kRice}, {1.0, "Pet Rice Roll"}}, true, 99800, "Grocer done. 1 of 1 bought.", false,
                   false, 0},
        GrocerCase{"confirmed after the count", {{0.1, kRice}, {1.0, "20 Pet Rice Roll"}}, true, 99800,
                   "Grocer done. 1 of 1 bought.", false, false, 0},
        GrocerCase{"echoed", {{0.1, "20 pet rice roll"}}, true, 100000, "Grocer done. 1 of 1 bought.", false, false, 0},
        GrocerCase{"money", {{0.1, "Not enough Arnebia"}}, false, 99950, "Too expensive. Trying 5.", false, false, 2},
        GrocerCase{"money and overweight", {{0.1, "Not enough Arnebia"}, {6.0, "overweight"}}, false, 99950,
                   "Too expensive. Trying 5.", false, false, 2},
        GrocerCase{"overweight", {{0.1, kRice}, {6.0, "overweight"}}, false, 100000,
                   "No room for pet rice roll. Clear the bag.", true, false, 1},
        GrocerCase{"nothing", {{0.1, kRice}}, false, 100000, "pet rice roll did not buy.", false, false, 0}),
    [](const auto& info) {
        std::string n;
        for (char ch : std::string(info.param.label)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(Grocer, MoneyRefusalsStepDownToOneThenCapTheItem) {
    answer_ = [](const std::string&, const std::string&) { return std::vector<CounterLine>{{0.1, "Not enough Arnebia"}}; };
    EXPECT_TRUE(buy({{"Pet Rice Roll", 20}}).empty());
    EXPECT_EQ(typed_, (std::vector<std::string>{"20", "5", "1"}));
    EXPECT_EQ(said_count("Too expensive. Trying 5."), 1);
    EXPECT_EQ(said_count("Too expensive. Trying 1."), 1);
    EXPECT_EQ(said_count("Not enough Arnebia for pet rice roll."), 1);
    EXPECT_TRUE(items::money_capped("pet rice roll"));
}

TEST_F(Grocer, AnOrderIsSizedToTheRoomAndThePurse) {
    items::note_bag_load(100000 - 7, 100000);
    purse::note_price("Large Plier", 1000);
    purse::note_balance(3500);
    answer_ = [](const std::string& row, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, row}, {1.0, typed + " " + row.substr(0, row.find(';'))}};
    };
    const auto bought = buy({{"Pet Rice Roll", 20}, {"large plier", 20}});
    EXPECT_EQ(bought, (actions::ItemCounts{{"pet rice roll", 7}, {"large plier", 3}}));
    EXPECT_EQ(typed_, (std::vector<std::string>{"7", "3"}));
    EXPECT_EQ(said_count("Buying pet rice roll."), 1);
    EXPECT_EQ(purse::balance(), 500);
}

TEST_F(Grocer, APromptSpokenWhileTheEnterIsStillGoingUpIsHeard) {
    slow_key_up_ = 2.0;  // longer than the prompt's 1.5 s look-back
    answer_ = [](const std::string& row, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, typed + " " + row.substr(0, row.find(';'))}};
    };
    EXPECT_EQ(buy({{"Pet Rice Roll", 20}}), (actions::ItemCounts{{"pet rice roll", 20}}));
    EXPECT_EQ(logged_count("grocer", "quantity dialog never appeared"), 0);
}

TEST_F(Grocer, NoRoomOrNoMoneyCapsBeforeAnyDialog) {
    items::note_bag_load(100000, 100000);
    EXPECT_TRUE(buy({{"pet rice roll", 20}}).empty());
    EXPECT_EQ(said_count("The bag is too full to buy pet rice roll."), 1);
    EXPECT_TRUE(items::bag_capped("pet rice roll"));
    EXPECT_FALSE(items::money_capped("pet rice roll"));
    EXPECT_TRUE(typed_.empty());
}

TEST_F(Grocer, AMissingMenuOptionPutsNoHold) {
    menu_ = {"Leave"};
    EXPECT_TRUE(buy({{"pet rice roll", 20}}).empty());
    EXPECT_EQ(said_count("Could not find Purchase option."), 1);
    EXPECT_FALSE(items::grocer_on_hold());
    npc_near_ = false;
    EXPECT_TRUE(buy({{"pet rice roll", 20}}).empty());
    EXPECT_EQ(said_count("Grocer not found."), 1);
    EXPECT_TRUE(items::grocer_on_hold());
    ASSERT_FALSE(finds_.empty());
    EXPECT_EQ(finds_.back(), "Grocer Sam");
}

TEST_F(Grocer, ALongerNameIsTriedFirst) {
    rows_ = {"Large Plier;unit price 500 arnebia", "Plier;unit price 100 arnebia"};
    answer_ = [](const std::string& row, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, row}, {1.0, typed + " " + row.substr(0, row.find(';'))}};
    };
    const auto bought = buy({{"plier", 2}, {"large plier", 3}});
    EXPECT_EQ(bought, (actions::ItemCounts{{"large plier", 3}, {"plier", 2}}));
    EXPECT_EQ(typed_, (std::vector<std::string>{"3", "2"}));
}

TEST_F(Grocer, AnErrorInsideTheScanStillSetsTheFocusPauseAgain) {
    struct Boom : std::runtime_error {
        Boom() : std::runtime_error("keys gone") {}
    };
    answer_ = [](const std::string&, const std::string&) -> std::vector<CounterLine> { throw Boom(); };
    EXPECT_THROW(buy({{"pet rice roll", 20}}), Boom);
    EXPECT_TRUE(shared_state::suppress_focus_pause.is_set());
    EXPECT_FALSE(shared_state::pause_background.is_set());
}

}  // namespace
}  // namespace corvel::testing
