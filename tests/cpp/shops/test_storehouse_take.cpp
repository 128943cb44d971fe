// The storehouse take against a scripted storehouse whose list closes after every take, and the line
// rules the three counters share.
#include <functional>
#include <string>
#include <vector>

#include "counter_fixture.h"
#include "actions/coordination.h"
#include "shared_state/errands.h"
#include "actions/npc_range.h"
#include "agentlink/push_watch.h"
#include "items/holds.h"
#include "items/storage_unheard.h"
#include "shared_state/game_recovery.h"

namespace corvel::testing {

namespace sh = corvel::shops;

namespace {

struct NameCase {
    const char* wanted;
    const char* line;
    bool matches;
};

class ItemNameMatch : public ::testing::TestWithParam<NameCase> {};

TEST_P(ItemNameMatch, IsTheRowsNamePartWithOneCountDroppedLetterCaseAside) {
    EXPECT_EQ(sh::item_name_matches(GetParam().wanted, GetParam().line), GetParam().matches)
        << GetParam().wanted << " / " << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ItemNameMatch,
    ::testing::Values(NameCase{"Large Red Potion", "large red potion", true},
                      NameCase{"Large Red Potion", "Pet Large Red Potion", false},
                      NameCase{"Pet Large Red Potion", "Large Red Potion", false},
                      NameCase{"Pet Large Red Potion", "pet large red potion", true},
                      NameCase{"Large Red Potion", "31 Large Red Potion", true},
                      NameCase{"Pet Large Red Potion", "200 Pet Large Red Potion", true},
                      NameCase{"Large Red Potion", "200 Pet Large Red Potion", false},
                      NameCase{"Red Potion", "Large Red Potion", false},
                      NameCase{" pet rice roll ", "Pet Rice Roll;unit price 1000 arnebia", true},
                      NameCase{"Large Red Potion", " LARGE RED POTION ;unit price 100 arnebia;stock 9", true},
                      // A row whose name holds the item among other text is another item.
                      NameCase{"Large Red Potion", "Large Red Potion Pack;unit price 5 arnebia", false},
                      NameCase{"Large Red Potion", "Cursed Large Red Potion;unit price 5 arnebia", false},
                      NameCase{"Large Red Potion", "Large Red Potion\x01;unit price 5 arnebia", false},
                      NameCase{"Large Red Potion", "unit price 100 arnebia;Large Red Potion", false},
                      NameCase{"", "Large Red Potion", false},
                      NameCase{"Large Blue Potion", "Large Red Potion", false}));

struct TakeCase {
    long long wanted, row;
    long long take;
};

class TakeQuantity : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeQuantity, IsTheSmallerOfWantedAndHeldNeverBelowOne) {
    EXPECT_EQ(sh::take_quantity(GetParam().wanted, GetParam().row), GetParam().take);
}

INSTANTIATE_TEST_SUITE_P(Counts, TakeQuantity,
                         ::testing::Values(TakeCase{100, 40, 40}, TakeCase{30, 500, 30}, TakeCase{25, 0, 25},
                                           TakeCase{0, 40, 1}, TakeCase{0, 0, 1}));

TEST(StorageRow, ReadsSlotCountAndNameAndNothingElse) {
    const auto row = sh::parse_storage_row("  34; 200 Large Red Potion ");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text, "34; 200 Large Red Potion");
    EXPECT_EQ(row->count, 200);
    EXPECT_EQ(row->name, "large red potion");
    const auto with_fields = sh::parse_storage_row("2; 7 Pet Rice Roll; restricted");
    ASSERT_TRUE(with_fields);
    EXPECT_EQ(with_fields->name, "pet rice roll");
    EXPECT_FALSE(sh::parse_storage_row("200 Large Red Potion"));
    EXPECT_FALSE(sh::parse_storage_row("Large Red Potion: 40"));
}

TEST(LongestFirst, KeepsTheCallersOrderAmongEqualLengths) {
    EXPECT_EQ(sh::longest_first({{"plier", 1}, {"bbbbb", 1}, {"large plier", 1}, {"aaaaa", 1}}),
              (std::vector<std::string>{"large plier", "plier", "bbbbb", "aaaaa"}));
}

class StorehouseTake : public CounterTest {
protected:
    void SetUp() override {
        CounterTest::SetUp();
        answer_ = [](const std::string&, const std::string&) { return std::vector<CounterLine>{{0.1, "taken out"}}; };
    }
    actions::ItemCounts take(const actions::WantList& want) { return actions::take_potions_from_storage(want); }
    // The game's speech reaches us all along unless a test says otherwise: a link that an earlier test
    // stopped must not make this one's silence an outage.
    Hook<bool(double)>::Installation link_up_ = agentlink::push_lost_since_hook().install([](double) { return false; });
};

TEST_F(StorehouseTake, ThreeItemsAreTakenOverThreeOpeningsOfTheList) {
    rows_ = {"1; 40 Large Red Potion", "2; 500 Large Blue Potion", "3; 9 Pet Rice Roll", "4; 12 Wolf Fang"};
    const auto taken = take({{"Large Red Potion", 100}, {"Large Blue Potion", 30}, {"Pet Rice Roll", 20}});
    EXPECT_EQ(taken, (actions::ItemCounts{{"Large Red Potion", 40}, {"Large Blue Potion", 30}, {"Pet Rice Roll", 9}}));
    EXPECT_EQ(list_opens_, 3) << "the list closes after every take";
    EXPECT_EQ(typed_, (std::vector<std::string>{"40", "30", "9"})) << "each opening takes the first row it wants";
    EXPECT_EQ(said_count("Storage take done. 3 of 3 found."), 1);
    EXPECT_TRUE(all_paused());
    EXPECT_TRUE(shared_state::suppress_focus_pause.is_set());
}

TEST_F(StorehouseTake, ATakeThatEmptiesItsRowLeavesTheItemAbsentForTheNextTrip) {
    rows_ = {"1; 40 Large Red Potion", "2; 500 Large Blue Potion"};
    const auto taken = take({{"Large Red Potion", 100}, {"Large Blue Potion", 30}});
    EXPECT_EQ(taken, (actions::ItemCounts{{"Large Red Potion", 40}, {"Large Blue Potion", 30}}));
    EXPECT_TRUE(items::storage_absent("large red potion")) << "all 40 came: the storehouse holds none now";
    EXPECT_FALSE(items::storage_absent("large blue potion")) << "470 are still stored";
}

TEST_F(StorehouseTake, APromptSpokenWhileTheEnterIsStillGoingUpIsHeard) {
    slow_key_up_ = 2.0;  // longer than the prompt's 1.5 s look-back
    rows_ = {"1; 40 Large Red Potion"};
    EXPECT_EQ(take({{"Large Red Potion", 100}}), (actions::ItemCounts{{"Large Red Potion", 40}}));
    EXPECT_EQ(typed_, std::vector<std::string>{"40"});
}

TEST_F(StorehouseTake, APetPotionRowIsNeverTakenForItsPlainNamesake) {
    rows_ = {"1; 80 Pet Large Red Potion", "2; 40 Large Red Potion"};
    EXPECT_EQ(take({{"Large Red Potion", 10}}), (actions::ItemCounts{{"Large Red Potion", 10}}));
    ASSERT_EQ(typed_.size(), 1u);
    EXPECT_EQ(cursor_, 1);
}

struct WrapCase {
    int rows;
    bool absent;
};

class StorehouseWrap : public StorehouseTake, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(StorehouseWrap, AWrapEndsTheTakeAndOnlyALongListRecordsAbsences) {
    for (int i = 0; i < GetParam().rows - 1; ++i) rows_.push_back(std::to_string(i + 1) + "; 5 Wolf Fang " + std::to_string(i));
    const auto taken = take({{"Large Red Potion", 10}, {"Pet Rice Roll", 5}});
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(typed_.empty());
    EXPECT_EQ(items::storage_absent("large red potion"), GetParam().absent);
    EXPECT_EQ(items::storage_absent("pet rice roll"), GetParam().absent);
    EXPECT_EQ(list_opens_, 1) << "a wrap ends the take for every item";
    EXPECT_EQ(logged_count("storage", "storage list wrapped without finding Large Red Potion, Pet Rice Roll; ending scan"), 1);
}

// rows counts the repeated first row: a list of 3 distinct rows reads 4 rows before it wraps.
INSTANTIATE_TEST_SUITE_P(Rows, StorehouseWrap, ::testing::Values(WrapCase{4, false}, WrapCase{5, true}, WrapCase{9, true}, WrapCase{2, false}));

TEST_F(StorehouseTake, AnUnreachableStorehouseHoldsItAndListsTheItemsSorted) {
    npc_near_ = false;
    EXPECT_TRUE(take({{"Pet Rice Roll", 5}, {"Large Red Potion", 20}}).empty());
    EXPECT_TRUE(items::storage_on_hold());
    EXPECT_EQ(said_count("Warning. Storage N P C not found. Buying with gold instead."), 1);
    EXPECT_EQ(logged_count("storage", "These items will now be BOUGHT WITH GOLD instead of taken for free: "
                                      "Large Red Potion x20, Pet Rice Roll x5"),
              1);
    EXPECT_EQ(finds_.size(), 2u) << "the finder, then one re-scan";
    EXPECT_TRUE(keys_.empty());
}

// A search the death cut short is no news of the storehouse: no re-scan, no hold, and what it holds is
// asked again by the next trip.
TEST_F(StorehouseTake, ASearchADeathCutShortPutsNoHoldOnTheStorehouse) {
    die_during_the_search();
    {
        const shared_state::ErrandToken trip;
        EXPECT_TRUE(take({{"Large Red Potion", 20}}).empty());
    }
    shared_state::death_recovering().clear();
    EXPECT_FALSE(items::storage_on_hold());
    EXPECT_EQ(finds_.size(), 1u) << "no re-scan after the death";
    EXPECT_TRUE(walks_.empty());
    EXPECT_TRUE(items::storage_unheard("Large Red Potion"));
    EXPECT_EQ(said_count("Warning. Storage N P C not found. Buying with gold instead."), 0);
}

TEST_F(StorehouseTake, TheReScanWalksOntoMobVisionsTileWithThePauseHandedBack) {
    find_script_ = {false, true};
    put_at(100, 100);
    seams_.install(actions::npc_tile_by_name_hook(),
                   [](const std::string&, std::optional<TilePos> expect, std::optional<int> max_off) -> std::optional<TilePos> {
                       EXPECT_EQ(max_off, 15);
                       EXPECT_EQ(expect, (TilePos{100, 100}));
                       return TilePos{104, 98};
                   });
    rows_ = {"1; 40 Large Red Potion"};
    EXPECT_EQ(take({{"Large Red Potion", 10}}), (actions::ItemCounts{{"Large Red Potion", 10}}));
    ASSERT_EQ(walks_.size(), 1u);
    EXPECT_EQ(walks_[0], (TilePos{104, 98}));
    ASSERT_FALSE(walk_paused_.empty());
    EXPECT_FALSE(walk_paused_[0]) << "the walker would hold still for three minutes under the menu pause";
}

TEST_F(StorehouseTake, AMuteRadarBetweenTakesWalksToTheClientsTileWithThePauseHandedBack) {
    find_script_ = {true, false, false};  // found at first; the radar is mute after the first take
    seams_.install(actions::npc_tile_direct_hook(), [](std::string_view) { return std::optional<TilePos>(TilePos{61, 44}); });
    rows_ = {"1; 40 Large Red Potion", "2; 9 Pet Rice Roll"};
    const auto taken = take({{"Large Red Potion", 5}, {"Pet Rice Roll", 5}});
    EXPECT_EQ(taken, (actions::ItemCounts{{"Large Red Potion", 5}, {"Pet Rice Roll", 5}}));
    ASSERT_FALSE(walks_.empty());
    EXPECT_EQ(walks_[0], (TilePos{61, 44}));
    for (bool paused : walk_paused_) EXPECT_FALSE(paused) << "the walker would hold still under the menu pause";
    EXPECT_EQ(logged_count("storage", "radar is mute; the client says Ansible Space-Time Storehouse is at (61, 44)"), 1);
    EXPECT_EQ(list_opens_, 2);
}

TEST_F(StorehouseTake, AnOverweightTakeIsCappedForRoomAndTheNextItemIsStillTaken) {
    rows_ = {"1; 40 Large Red Potion", "2; 9 Pet Rice Roll"};
    answer_ = [](const std::string& row, const std::string&) {
        if (row.find("Large Red") != std::string::npos) return std::vector<CounterLine>{{0.1, "x"}};
        return std::vector<CounterLine>{{0.1, "taken out"}};
    };
    // The refusal lands while the quantity window is open, as the overweight handler records it.
    seams_.install(keyboard::type_digits_hook(), [this](std::string_view digits, double, const std::optional<std::string>& r) {
        typed_.emplace_back(digits);
        if (digits == "40") actions::note_quantity_refused();
        answer_typed(std::string(digits));
        return r.value_or("sendinput");
    });
    const auto taken = take({{"Large Red Potion", 50}, {"Pet Rice Roll", 9}});
    EXPECT_EQ(taken, (actions::ItemCounts{{"Pet Rice Roll", 9}}));
    EXPECT_TRUE(items::bag_capped("large red potion"));
    EXPECT_FALSE(items::bag_capped("pet rice roll"));
    EXPECT_EQ(said_count("No room in the bag for Large Red Potion."), 1);
    EXPECT_EQ(said_count("Storage take done. 1 of 2 found."), 1);
}

TEST_F(StorehouseTake, ARejectedQuantityIsNotCounted) {
    rows_ = {"1; 40 Large Red Potion"};
    answer_ = [](const std::string&, const std::string&) {
        return std::vector<CounterLine>{{0.1, "Please enter the quantity correctly"}};
    };
    EXPECT_TRUE(take({{"Large Red Potion", 10}}).empty());
    EXPECT_EQ(logged_count("storage", "quantity rejected for Large Red Potion; ESC and skip"), 1);
}

TEST_F(StorehouseTake, ADeafListEndsTheTakeAfterTenSilentPresses) {
    rows_ = {"1; 40 Large Red Potion"};
    deaf_ = true;
    EXPECT_TRUE(take({{"Large Red Potion", 10}}).empty());
    EXPECT_EQ(said_count("The storehouse stopped answering."), 1);
    EXPECT_EQ(count("s"), 10);
    EXPECT_EQ(window_escapes_, 1);
    EXPECT_TRUE(shared_state::suppress_focus_pause.is_set());
}

TEST_F(StorehouseTake, AFailedFirstOpeningIsRetriedOnceThenTheTakeEnds) {
    list_option_ = "no such row";  // "item storage" is never selectable
    menu_ = {"Leave"};
    EXPECT_TRUE(take({{"Large Red Potion", 10}}).empty());
    EXPECT_EQ(logged_count("storage", "could not select 'item storage' option"), 2);
    EXPECT_EQ(said_count("Storage take done. 0 of 1 found."), 1);
}

TEST_F(StorehouseTake, WhatTheStorehouseNeverAnsweredIsUnknownNotNone) {
    struct Case {
        const char* what;
        std::function<void()> set_up;
        bool unknown;
    };
    bool speech_lost = false;  // a push connection of the link ended during the take
    auto lost = agentlink::push_lost_since_hook().install([&](double) { return speech_lost; });
    const Case cases[] = {
        {"a list that falls silent while the game's speech is cut off",
         [&] {
             deaf_ = true;
             speech_lost = true;
         },
         true},
        {"a list that falls silent after answering a line",
         [this] {
             rows_ = {"1; 3 Wolf Fang"};
             deaf_after_ = 1;
         },
         true},
        {"a list that never opens",
         [this] {
             list_option_ = "no such row";
             menu_ = {"Leave"};
         },
         true},
        {"a quantity box that stays silent",
         [this] {
             answer_ = [](const std::string&, const std::string&) { return std::vector<CounterLine>{}; };
         },
         true},
        {"taken", [] {}, false},
        {"a rejected quantity",
         [this] {
             answer_ = [](const std::string&, const std::string&) {
                 return std::vector<CounterLine>{{0.1, "Please enter the quantity correctly"}};
             };
         },
         false},
        {"an empty list, silent from its opening while the game's speech reached us", [this] { rows_.clear(); }, false},
        {"a list read to its end without it",
         [this] { rows_ = {"1; 3 Wolf Fang", "2; 4 Bear Claw", "3; 5 Old Boot", "4; 6 Iron Ore", "5; 7 Feather"}; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows_ = {"1; 500 Large Red Potion"};
        in_list_ = dialog_ = false;
        menu_row_ = cursor_ = asked_ = -1;
        c.set_up();
        (void)take({{"Large Red Potion", 161}});
        EXPECT_EQ(items::storage_unheard("Large Red Potion"), c.unknown);
        deaf_ = speech_lost = false;
        deaf_after_ = -1;
        list_option_ = "item storage";
        menu_ = {"item storage", "deposit item", "Leave"};
        answer_ = [](const std::string&, const std::string&) { return std::vector<CounterLine>{{0.1, "taken out"}}; };
    }
}

TEST_F(StorehouseTake, AnEmptyListHeardWhileARelaunchBeganIsUnknown) {
    // The relaunch begins once the list is open: by the end of the take the silence is not the list's.
    auto relaunch = shared_state::game_recovering_hook().install([this] { return list_opens_ > 0 && !in_list_; });
    EXPECT_TRUE(take({{"Large Red Potion", 161}}).empty());
    EXPECT_EQ(list_opens_, 1);
    EXPECT_TRUE(items::storage_unheard("Large Red Potion"));
}

TEST_F(StorehouseTake, AnEmptyListSaysWhyItsItemsAreBought) {
    EXPECT_TRUE(take({{"Large Red Potion", 161}, {"Pet Rice Roll", 5}}).empty());
    EXPECT_FALSE(items::storage_unheard("Large Red Potion"));
    EXPECT_FALSE(items::storage_unheard("Pet Rice Roll"));
    EXPECT_EQ(logged_count("storage", "the storehouse list opened and said nothing while the game's speech reached us "
                                      "\u2014 it holds none of ['Large Red Potion', 'Pet Rice Roll']"),
              1);
    EXPECT_EQ(said_count("The storehouse stopped answering."), 1);
    // Later trips of the run go straight to the shops for them.
    EXPECT_TRUE(items::storage_absent("large red potion"));
    EXPECT_TRUE(items::storage_absent("pet rice roll"));
}

TEST_F(StorehouseTake, ADeathWhileTheListIsOpenOrTheBoxAsksEndsTheTakeWithNoKeyAfterIt) {
    struct Case {
        const char* what;
        std::string at_key;  // the key whose press the death follows
    } cases[] = {{"the list is read", "s"}, {"the quantity box asks", "enter"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rows_ = {"1; 3 Wolf Fang", "2; 500 Large Red Potion"};
        in_list_ = dialog_ = false;
        menu_row_ = cursor_ = asked_ = -1;
        keys_.clear();
        speech_->record->spoken.clear();
        std::size_t death_at = 0;
        on_key_ = [&, at = c.at_key](const std::string& k) {
            react(k);
            if (death_at == 0 && k == at && in_list_ && (at != "enter" || dialog_)) {
                death_at = keys_.size();
                shared_state::begin_death_round();
                shared_state::death_recovering().clear();  // respawned already: the trip's token still tells
            }
        };
        actions::ItemCounts got;
        {
            const shared_state::ErrandToken trip;
            got = take({{"Large Red Potion", 161}});
        }
        ASSERT_GT(death_at, 0u);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(std::vector<std::string>(keys_.begin() + static_cast<long>(death_at), keys_.end()),
                  std::vector<std::string>{})
            << "no key reaches the respawn menu";
        EXPECT_EQ(said_count("Storage take done. 0 of 1 found."), 0);
        EXPECT_TRUE(items::storage_unheard("Large Red Potion")) << "what it holds is unknown, not none";
        EXPECT_FALSE(items::storage_absent("large red potion"));
    }
}

TEST_F(StorehouseTake, AnEmptyWantPressesAndSaysNothing) {
    EXPECT_TRUE(take({}).empty());
    EXPECT_TRUE(keys_.empty());
    EXPECT_TRUE(finds_.empty());
    EXPECT_TRUE(logged("storage").empty());
}

}  // namespace
}  // namespace corvel::testing
