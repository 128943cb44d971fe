// Shop holds and carry caps: how long a hold lasts and what its line says, the one full-bag notice,
// money caps that stay bookable while shard selling can still pay, and what lifting the room caps
// keeps.
#include <set>
#include <string>

#include "../config/fresh_settings.h"
#include "../restock/restock_fixture.h"
#include "items/holds.h"
#include "items/items.h"

namespace corvel::testing {
namespace {

using CapNames = std::set<std::string>;

class Holds : public RestockTest {};

TEST_F(Holds, AHoldLastsAtLeastAMinuteAndSaysItsWholeMinutes) {
    struct Case {
        const char* setting;
        const char* value;  // nullptr: the default
        void (*note)();
        bool (*on_hold)();
        const char* tag;
        double secs;
        const char* text;
    };
    const Case cases[] = {
        {"pharmacy_unreachable_hold", "30", items::note_pharmacy_unreachable, items::pharmacy_on_hold, "pharmacy", 60.0,
         "for 1 min (farming"},
        {"pharmacy_unreachable_hold", nullptr, items::note_pharmacy_unreachable, items::pharmacy_on_hold, "pharmacy",
         600.0, "for 10 min"},
        {"grocer_unreachable_hold", "1800.0", items::note_grocer_unreachable, items::grocer_on_hold, "grocer", 1800.0,
         "for 30 min (farming"},
        {"storage_unreachable_hold", "90", items::note_storage_unreachable, items::storage_on_hold, "storage", 90.0,
         "will not start another trip for 1 min"},
        {"storage_unreachable_hold", "not a number", items::note_storage_unreachable, items::storage_on_hold, "storage",
         1800.0, "for 30 min"},
    };
    for (const Case& c : cases) {
        items::detail::reset_all();
        corvel::testing::fresh_settings();
        if (c.value) config::set(c.setting, std::string(c.value));
        EXPECT_FALSE(c.on_hold()) << "a hold never recorded is never in force";
        c.note();
        EXPECT_EQ(logged_count(c.tag, c.text), 1) << c.setting << "=" << (c.value ? c.value : "default");
        clock_->advance(c.secs - 0.5);
        EXPECT_TRUE(c.on_hold()) << c.setting;
        clock_->advance(1.0);
        EXPECT_FALSE(c.on_hold()) << c.setting;
    }
}

TEST_F(Holds, ANewRecordReplacesTheEndEvenWhenItIsEarlier) {
    items::note_grocer_unreachable();  // 30 min
    config::set("grocer_unreachable_hold", std::string("120"));
    clock_->advance(10.0);
    items::note_grocer_unreachable();
    clock_->advance(121.0);
    EXPECT_FALSE(items::grocer_on_hold());
}

TEST_F(Holds, TwoRoomCapsGiveOneNoticeNamingTheFirst) {
    items::note_bag_capped({"Pet Rice Roll"});
    items::note_bag_capped({"Large Blue Potion"});
    EXPECT_EQ(items::bag_capped_names(), (CapNames{"pet rice roll", "large blue potion"}));
    EXPECT_EQ(logged_count("restock", "the bag is full and cannot hold more pet rice roll \u2014 I have bought"), 1);
    EXPECT_EQ(logged_count("restock", "the bag is full"), 1);
    EXPECT_EQ(spoken(), std::vector<std::string>{"The bag is full. I have bought all that fits and will stop making "
                                                 "restock trips until you clear it."});
}

TEST_F(Holds, NamesAreTrimmedAndLowerCasedAndBlanksCapNothing) {
    items::note_bag_capped({" Large Red Potion ", "   ", ""});
    EXPECT_EQ(items::bag_capped_names(), CapNames{"large red potion"});
    EXPECT_TRUE(items::bag_capped("LARGE RED POTION"));
    items::detail::reset_all();
    const auto lines = logged("restock").size();
    items::note_bag_capped({});
    EXPECT_TRUE(items::bag_capped_names().empty());
    EXPECT_EQ(logged("restock").size(), lines);
}

TEST_F(Holds, AMoneyRefusalCapsBothWaysSilentlyUnlessSellingCanStillPay) {
    struct Case {
        bool selling;
        bool tried;
        CapNames bag;
        int afford_lines;
    };
    const Case cases[] = {
        {false, false, {"large red potion"}, 0},
        {true, false, {}, 1},  // the trip stays bookable so it can go and sell first
        {true, true, {"large red potion"}, 0},
    };
    for (const Case& c : cases) {
        items::detail::reset_all();
        corvel::testing::fresh_settings();
        if (c.selling) {
            config::set("sell_shards_enabled", std::string("true"));
            config::set("sell_shards", std::string("Level 1 Ruby Shard"));
        }
        items::set_sell_to_fund_tried(c.tried);
        const char* afford = "cannot afford large red potion yet, but selling shards pays in Arnebia";
        const int before = logged_count("restock", afford);
        items::note_bag_capped({"Large Red Potion"}, "money");
        EXPECT_EQ(items::money_capped_names(), CapNames{"large red potion"});
        EXPECT_EQ(items::bag_capped_names(), c.bag) << c.selling << c.tried;
        EXPECT_EQ(logged_count("restock", afford) - before, c.afford_lines);
        EXPECT_EQ(logged_count("restock", "the bag is full"), 0) << "a money refusal is not a full bag";
    }
    EXPECT_TRUE(spoken().empty());
}

TEST_F(Holds, ClearingTheBagLiftsRoomCapsKeepsMoneyCapsAndReArmsTheNotice) {
    items::note_bag_capped({"Large Blue Potion"});
    items::note_bag_capped({"Pet Rice Roll"}, "money");
    ASSERT_EQ(items::bag_capped_names(), (CapNames{"large blue potion", "pet rice roll"}));
    items::clear_bag_capped("12 units free again");
    EXPECT_EQ(items::bag_capped_names(), CapNames{"pet rice roll"});
    const auto lines = logged("restock");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "still not buying pet rice roll \u2014 that was a money refusal, and clearing the bag does not put "
              "Arnebia in the purse");
    EXPECT_EQ(lines.back(), "the bag has room again \u2014 12 units free again; restock trips are back on");
    items::note_bag_capped({"Large Blue Potion"});
    EXPECT_EQ(logged_count("restock", "the bag is full"), 2) << "the next room cap is announced again";
}

TEST_F(Holds, ClearingWithNothingCappedDoesNothing) {
    items::clear_bag_capped();
    EXPECT_TRUE(logged("restock").empty());
}

TEST_F(Holds, TheBagLoadResetEmptiesTheMoneyCapsAndTheRoomCapsWithThem) {
    items::note_bag_capped({"Large Blue Potion"}, "money");
    items::reset_bag_load_state();
    EXPECT_TRUE(items::money_capped_names().empty());
    EXPECT_TRUE(items::bag_capped_names().empty());
    EXPECT_EQ(logged_count("restock", "the bag has room again \u2014 new run"), 1);
}

}  // namespace
}  // namespace corvel::testing
