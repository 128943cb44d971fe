// The pharmacy against a scripted shop whose list stays open between orders: sizing to the bag and
// the purse, the halved retry after an in-window "overweight", and what the game must say before an
// order counts.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "counter_fixture.h"
#include "actions/coordination.h"
#include "shared_state/errands.h"
#include "health/state_internal.h"
#include "items/holds.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {

namespace sh = corvel::shops;

namespace {

struct PerItemCase {
    std::size_t potions;
    double seconds;
};

class PharmacyPerItem : public ::testing::TestWithParam<PerItemCase> {};

TEST_P(PharmacyPerItem, SharesTheBudgetButNeverBelowTwentySeconds) {
    EXPECT_DOUBLE_EQ(sh::pharmacy_per_item(GetParam().potions), GetParam().seconds);
}

INSTANTIATE_TEST_SUITE_P(Orders, PharmacyPerItem,
                         ::testing::Values(PerItemCase{0, 120.0}, PerItemCase{1, 120.0}, PerItemCase{2, 60.0},
                                           PerItemCase{4, 30.0}, PerItemCase{6, 20.0}, PerItemCase{9, 20.0}));

const char* const kRed = "Large Red Potion;unit price 100 arnebia";
const char* const kPetRed = "Pet Large Red Potion;unit price 150 arnebia";
const char* const kBlue = "Large Blue Potion;unit price 100 arnebia";

class Pharmacy : public CounterTest {
protected:
    void SetUp() override {
        CounterTest::SetUp();
        menu_ = {"Purchase Medicine", "Sell", "Leave"};
        list_option_ = "Purchase Medicine";
        prompt_text_ = "Please enter quantity";
        closes_on_take_ = false;
        rows_ = {kPetRed, kRed, kBlue};
    }
    actions::ItemCounts buy(const actions::WantList& want) { return actions::buy_potions_from_pharmacy(want); }
    static void room(long long units) { items::note_bag_load(100000 - units, 100000); }
};

struct OutcomeCase {
    const char* label;
    std::vector<CounterLine> answer;
    bool room_known;
    bool counted;
    const char* said;  // spoken about the order ("" for nothing)
    bool room_capped, money_capped;
};

class PharmacyOutcome : public Pharmacy, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PharmacyOutcome, CountsOnlyWhatTheGameConfirmedOrEchoed) {
    const OutcomeCase& c = GetParam();
    if (c.room_known) room(1000);
    rows_ = {kRed};
    answer_ = [&](const std::string&, const std::string&) { return c.answer; };
    const auto bought = buy({{"Large Red Potion", 20}});
    const actions::ItemCounts expected = c.counted ? actions::ItemCounts{{"Large Red Potion", 20}} : actions::ItemCounts{};
    EXPECT_EQ(bought, expected) << c.label;
    if (*c.said) {
        EXPECT_EQ(said_count(c.said), 1) << c.label;
    }
    EXPECT_EQ(items::bag_capped("large red potion"), c.room_capped || c.money_capped) << c.label;
    EXPECT_EQ(items::money_capped("large red potion"), c.money_capped) << c.label;
    EXPECT_EQ(typed_, std::vector<std::string>{"20"}) << c.label;
    EXPECT_TRUE(shared_state::suppress_focus_pause.is_set());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PharmacyOutcome,
    ::testing::Values(
        OutcomeCase{"fast path", {{0.1, "20 Large Red Potion"}}, true, true, "Pharmacy done. 1 of 1 bought.", false, false},
        OutcomeCase{"echo, then overweight on the fast path",
                    {{0.1, "20 Large Red Potion"}, {4.0, "overweight"}},
                    true, false, "Pharmacy done. 0 of 1 bought.", true, false},
        OutcomeCase{"the name alone", {{0.1, kRed}, {2.0, "Large Red Potion"}}, false, true, "", false, false},
        OutcomeCase{"late overweight", {{0.1, kRed}, {8.0, "overweight"}}, false, false,
                    "The shop refused. No room for Large Red Potion.", true, false},
        OutcomeCase{"echo with the room unknown", {{0.1, "20 Large Red Potion"}}, false, true, "", false, false},
        OutcomeCase{"not enough money", {{0.1, "Not enough Arnebia"}}, false, false,
                    "Not enough Arnebia for Large Red Potion.", false, true},
        OutcomeCase{"nothing", {{0.1, kRed}}, false, false, "Large Red Potion did not buy.", false, false}),
    [](const auto& info) {
        std::string n;
        for (char ch : std::string(info.param.label)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(Pharmacy, AnOrderIsSizedToTheBagsRoom) {
    room(7);
    answer_ = [](const std::string&, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, typed + " Large Red Potion"}};
    };
    EXPECT_EQ(buy({{"Large Red Potion", 20}}), (actions::ItemCounts{{"Large Red Potion", 7}}));
    EXPECT_EQ(typed_, std::vector<std::string>{"7"});
}

TEST_F(Pharmacy, APromptSpokenWhileTheEnterIsStillGoingUpIsHeard) {
    slow_key_up_ = 2.0;  // longer than the prompt's 1.5 s look-back
    rows_ = {kRed};
    answer_ = [](const std::string&, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, typed + " Large Red Potion"}};
    };
    EXPECT_EQ(buy({{"Large Red Potion", 20}}), (actions::ItemCounts{{"Large Red Potion", 20}}));
    EXPECT_EQ(logged_count("pharmacy", "quantity dialog never appeared"), 0);
}

TEST_F(Pharmacy, AnOrderIsSizedToThePurse) {
    purse::note_price("Large Red Potion", 1000);
    purse::note_balance(3500);
    answer_ = [](const std::string&, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, typed + " Large Red Potion"}};
    };
    EXPECT_EQ(buy({{"Large Red Potion", 20}}), (actions::ItemCounts{{"Large Red Potion", 3}}));
    EXPECT_EQ(typed_, std::vector<std::string>{"3"});
}

// After the red potions the blue order is sized to the money left, not to the balance heard before
// the red ones: an order the purse cannot cover is refused, and blue was given up for the run.
TEST_F(Pharmacy, EachConfirmedPurchaseComesOffThePurseBeforeTheNextOrder) {
    purse::note_price("Large Red Potion", 1000);
    purse::note_price("Large Blue Potion", 1000);
    purse::note_balance(3500);
    rows_ = {kRed, kBlue};
    answer_ = [](const std::string& row, const std::string& typed) {
        const std::string name = row.substr(0, row.find(';'));
        return std::vector<CounterLine>{{0.1, typed + " " + name}};
    };
    EXPECT_EQ(buy({{"Large Red Potion", 2}, {"Large Blue Potion", 5}}),
              (actions::ItemCounts{{"Large Red Potion", 2}, {"Large Blue Potion", 1}}));
    EXPECT_EQ(typed_, (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(purse::balance(), 500);
}

TEST_F(Pharmacy, ARowWhosePriceCannotBeReadIsNotBought) {
    answer_ = [](const std::string&, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, typed + " Large Red Potion"}};
    };
    // Said once, by name, and capped: each trip re-tried it, and the user heard only "Restock failed.".
    // A price beyond 64 bits is one the bot cannot read either, whatever the purse holds.
    for (const char* price : {"0", "-100", "1.5", "99999999999999999999999", "99,999,999,999,999,999,999"}) {
        items::forget_bag_caps();
        purse::note_price("Large Red Potion", 100);  // a price remembered from an earlier visit
        purse::note_balance(1000000);
        rows_ = {std::string("Large Red Potion;unit price ") + price + " arnebia;stock 99"};
        typed_.clear();
        in_list_ = dialog_ = false;  // each visit meets the NPC afresh
        menu_row_ = cursor_ = asked_ = -1;
        EXPECT_TRUE(buy({{"Large Red Potion", 20}}).empty()) << price;
        EXPECT_TRUE(typed_.empty()) << price << ": no quantity is typed";
        EXPECT_EQ(logged_count("pharmacy", std::string("the price of Large Red Potion reads '") + price +
                                               "', which is no price \u2014 not buying it"),
                  1)
            << price;
        EXPECT_EQ(said_count(std::string("Not buying Large Red Potion: its price reads ") + price +
                             ", which is no price the bot can read."),
                  1)
            << price;
        EXPECT_EQ(said_count("Not enough Arnebia for Large Red Potion."), 0) << price;
        EXPECT_TRUE(items::bag_capped("large red potion")) << price << ": no later trip comes back for it";
        EXPECT_FALSE(items::money_capped("large red potion")) << price;
    }
    items::forget_bag_caps();
    rows_ = {kRed};
    in_list_ = dialog_ = false;
    menu_row_ = cursor_ = asked_ = -1;
    EXPECT_EQ(buy({{"Large Red Potion", 20}}), (actions::ItemCounts{{"Large Red Potion", 20}})) << "a readable price buys";
}

struct PurseCase {
    const char* label;
    std::optional<long long> balance;  // the balance the game last read out; none: never heard
    const char* price;                 // the row's price field, as the game spells it
    std::vector<std::string> typed;    // the quantities typed into the box
    bool money_capped;
};

class PharmacyPurse : public Pharmacy, public ::testing::WithParamInterface<PurseCase> {};

// The game holds 1,000,000 Arnebia whatever the purse has heard, and refuses what that does not pay.
TEST_P(PharmacyPurse, OrdersNothingThePurseCannotPayAndCapsItForMoney) {
    const PurseCase& c = GetParam();
    if (c.balance) purse::note_balance(*c.balance);
    const std::string row = std::string("Large Red Potion;unit price ") + c.price + " arnebia;stock 99";
    purse::note_price("Large Red Potion", c.price);  // what the purse's handler takes from the row
    rows_ = {row};
    const long double unit = std::stold([&] {
        std::string digits;
        for (const char* p = c.price; *p; ++p)
            if (*p != ',') digits += *p;
        return digits;
    }());
    answer_ = [unit](const std::string&, const std::string& typed) {
        if (std::stold(typed) * unit > 1000000.0L) return std::vector<CounterLine>{{0.1, "Not enough Arnebia"}};
        return std::vector<CounterLine>{{0.1, typed + " Large Red Potion"}, {1.0, "Large Red Potion"}};
    };
    (void)buy({{"Large Red Potion", 20}});
    EXPECT_EQ(typed_, c.typed) << c.label;
    EXPECT_EQ(items::money_capped("large red potion"), c.money_capped) << c.label;
    if (c.money_capped) {
        EXPECT_EQ(said_count("Not enough Arnebia for Large Red Potion."), 1) << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Prices, PharmacyPurse,
    ::testing::Values(
        PurseCase{"covered", 1000000, "100", {"20"}, false},
        PurseCase{"covered in part", 3500, "1,000", {"3"}, false},
        PurseCase{"exactly one", 1000, "1,000", {"1"}, false},
        PurseCase{"not one", 999, "1,000", {}, true},
        PurseCase{"a price past the balance heard", 1000000, "1,000,000,000,000,000,000", {}, true},
        // No balance heard is no opinion: the order goes in, and the game's refusal caps the potion.
        PurseCase{"the balance never heard", std::nullopt, "1,000,000,000,000,000,000", {"20"}, true}),
    [](const auto& info) {
        std::string n;
        for (char ch : std::string(info.param.label)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(Pharmacy, AGameBeingRestartedOpensNoShop) {
    auto recovering = shared_state::game_recovering_hook().install([] { return true; });
    EXPECT_TRUE(buy({{"Large Red Potion", 20}}).empty());
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(finds_.empty());
}

TEST_F(Pharmacy, ADeathAtTheCounterOrInItsQuantityBoxEndsTheVisitWithNoKeyAfterIt) {
    struct Case {
        const char* what;
        bool in_the_box;
    } cases[] = {{"the list is read", false}, {"the quantity box asks", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rows_ = {"Large Blue Potion;unit price 90 arnebia", kRed};
        in_list_ = dialog_ = false;
        menu_row_ = cursor_ = asked_ = -1;
        keys_.clear();
        typed_.clear();
        speech_->record->spoken.clear();
        std::size_t death_at = 0;
        on_key_ = [&, box = c.in_the_box](const std::string& k) {
            react(k);
            if (death_at == 0 && in_list_ && k == (box ? "enter" : "s") && (!box || dialog_)) {
                death_at = keys_.size();
                shared_state::begin_death_round();
                shared_state::death_recovering().clear();
            }
        };
        actions::ItemCounts got;
        {
            const shared_state::ErrandToken trip;
            got = buy({{"Large Red Potion", 20}});
        }
        ASSERT_GT(death_at, 0u);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(std::vector<std::string>(keys_.begin() + static_cast<long>(death_at), keys_.end()),
                  std::vector<std::string>{});
        EXPECT_TRUE(typed_.empty()) << "no quantity goes into the respawn menu";
        EXPECT_EQ(said_count("Pharmacy done. 0 of 1 bought."), 0);
    }
}

// A search the death cut short is no news of the pharmacy: the next trip goes to it.
TEST_F(Pharmacy, ASearchADeathCutShortPutsNoHoldOnThePharmacy) {
    die_during_the_search();
    {
        const shared_state::ErrandToken trip;
        EXPECT_TRUE(buy({{"Large Red Potion", 20}}).empty());
    }
    shared_state::death_recovering().clear();
    EXPECT_FALSE(items::pharmacy_on_hold());
    EXPECT_EQ(said_count("Pharmacy NPC not found."), 0);
    EXPECT_TRUE(keys_.empty());
}

TEST_F(Pharmacy, NoRoomAndNoMoneyOpenNoDialog) {
    room(0);
    EXPECT_TRUE(buy({{"Large Red Potion", 20}}).empty());
    EXPECT_EQ(said_count("The bag is too full to buy more potions."), 1);
    EXPECT_TRUE(items::bag_capped("large red potion"));
    EXPECT_TRUE(typed_.empty());

    items::detail::reset_all();
    items::detail::reset_bag_load_for_tests();
    menu_row_ = -1;  // the next visit starts in the world
    purse::note_price("Large Blue Potion", 1000);
    purse::note_balance(999);
    EXPECT_TRUE(buy({{"Large Blue Potion", 20}}).empty());
    EXPECT_EQ(said_count("Not enough Arnebia for Large Blue Potion."), 1);
    EXPECT_TRUE(items::money_capped("large blue potion"));
    EXPECT_TRUE(typed_.empty());
}

TEST_F(Pharmacy, AnOverweightInTheWindowHalvesTheOrderAndCapsTheWholeOrderAtTheEnd) {
    answer_ = [](const std::string& row, const std::string& typed) {
        if (typed == "40") return std::vector<CounterLine>{{0.1, "overweight"}};
        return std::vector<CounterLine>{{0.1, row}, {2.0, row.substr(0, row.find(';'))}};
    };
    const auto bought = buy({{"Large Red Potion", 40}, {"Large Blue Potion", 5}});
    EXPECT_EQ(bought, (actions::ItemCounts{{"Large Red Potion", 20}, {"Large Blue Potion", 5}}));
    EXPECT_EQ(typed_, (std::vector<std::string>{"40", "5", "20"})) << "the halved order waits for its row to come round";
    EXPECT_EQ(logged_count("pharmacy", "40 Large Red Potion will not fit in the bag \u2014 trying 20 instead"), 1);
    EXPECT_TRUE(items::bag_capped("large red potion"));
    EXPECT_TRUE(items::bag_capped("large blue potion")) << "every name of the order";
}

TEST_F(Pharmacy, AnOverweightBelowTheSmallestBuyDropsThePotion) {
    answer_ = [](const std::string&, const std::string&) { return std::vector<CounterLine>{{0.1, "overweight"}}; };
    EXPECT_TRUE(buy({{"Large Red Potion", 15}}).empty());
    EXPECT_EQ(typed_, std::vector<std::string>{"15"});
    EXPECT_EQ(said_count("The bag is too full to buy more Large Red Potion. It needs clearing."), 1);
}

TEST_F(Pharmacy, APetPotionAndItsPlainNamesakeEachGetTheirOwnRow) {
    room(1000);
    answer_ = [](const std::string& row, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, typed + " " + row.substr(0, row.find(';'))}};
    };
    const auto bought = buy({{"Large Red Potion", 20}, {"Pet Large Red Potion", 30}});
    EXPECT_EQ(bought, (actions::ItemCounts{{"Large Red Potion", 20}, {"Pet Large Red Potion", 30}}));
    EXPECT_EQ(typed_, (std::vector<std::string>{"30", "20"})) << "the pet row comes first in the list";
    EXPECT_EQ(said_count("Pharmacy done. 2 of 2 bought."), 1);
    EXPECT_FALSE(items::bag_capped("large red potion"));
}

TEST_F(Pharmacy, AListThatStopsAtItsLastRowEndsOnTheFourthEqualLine) {
    wraps_ = false;
    EXPECT_TRUE(buy({{"Large Green Potion", 5}}).empty());
    EXPECT_EQ(count("s"), 6) << "three rows, then the last row three more times";
    EXPECT_EQ(said_count("Pharmacy done. 0 of 1 bought."), 1);
}

TEST_F(Pharmacy, APotionTheListLacksIsGivenUpAfterItsShare) {
    room(1000);
    answer_ = [](const std::string&, const std::string& typed) {
        return std::vector<CounterLine>{{0.1, typed + " Large Blue Potion"}};
    };
    // The first entry is given up even though the list lacks the other one.
    const auto bought = buy({{"Large Blue Potion", 5}, {"Large Green Potion", 5}});
    EXPECT_EQ(bought, (actions::ItemCounts{{"Large Blue Potion", 5}}));
    EXPECT_EQ(logged_count("pharmacy", "gave Large Green Potion its 60s and never found it in the list"), 1);
}

TEST_F(Pharmacy, ASilentListEndsTheVisitAfterTwelvePresses) {
    deaf_ = true;
    EXPECT_TRUE(buy({{"Large Red Potion", 5}}).empty());
    EXPECT_EQ(count("s"), 12);
    EXPECT_EQ(said_count("The shop stopped answering. Leaving."), 1);
    EXPECT_EQ(window_escapes_, 1);
}

TEST_F(Pharmacy, AMissingNpcOrOptionPutsThePharmacyOnHold) {
    npc_near_ = false;
    EXPECT_TRUE(buy({{"Large Red Potion", 5}}).empty());
    EXPECT_EQ(said_count("Pharmacy NPC not found."), 1);
    EXPECT_TRUE(items::pharmacy_on_hold());
    EXPECT_TRUE(keys_.empty());

    items::detail::reset_all();
    npc_near_ = true;
    menu_ = {"Sell", "Leave"};
    EXPECT_TRUE(buy({{"Large Red Potion", 5}}).empty());
    EXPECT_EQ(said_count("Could not find Purchase Medicine option."), 1);
    EXPECT_TRUE(items::pharmacy_on_hold());
    EXPECT_TRUE(in_world()) << "the NPC's menu is closed";
}

TEST_F(Pharmacy, EveryVisitEndsWithTheWorldInFront) {
    struct Case {
        const char* what;
        std::vector<std::string> menu;
        bool enter_opens;
    };
    const Case cases[] = {
        {"a sale: the list, then the NPC's menu behind it", {"Purchase Medicine", "Sell", "Leave"}, true},
        {"no medicine option in the NPC's menu", {"Sell", "Leave"}, true},
        {"Enter at the pharmacist opens nothing", {"Purchase Medicine", "Sell", "Leave"}, false},
    };
    for (const Case& c : cases) {
        items::detail::reset_all();
        menu_ = c.menu;
        enter_opens_ = c.enter_opens;
        rows_ = {kRed};
        room(1000);
        answer_ = [](const std::string&, const std::string&) {
            return std::vector<CounterLine>{{0.1, "You bought 20 Large Red Potion"}};
        };
        buy({{"Large Red Potion", 20}});
        EXPECT_TRUE(in_world()) << c.what << (game_menu_ ? ": the game menu is open" : ": a menu is still open");
        game_menu_ = false, in_list_ = false, menu_row_ = -1;
    }
}

TEST_F(Pharmacy, ThePotionCountHandlerIsOffForTheLoopOnly) {
    std::vector<bool> suppressed;
    answer_ = [&](const std::string&, const std::string&) {
        suppressed.push_back(health::detail::state().potion_announce_suppressed.load());
        return std::vector<CounterLine>{{0.1, "20 Large Red Potion"}};
    };
    room(1000);
    buy({{"Large Red Potion", 20}});
    EXPECT_EQ(suppressed, std::vector<bool>{true});
    EXPECT_FALSE(health::detail::state().potion_announce_suppressed.load());
    EXPECT_TRUE(all_paused());
}

}  // namespace
}  // namespace corvel::testing
