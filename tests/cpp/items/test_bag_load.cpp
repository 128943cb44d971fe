// Bag load readings and the full-bag decision on the manual clock: the room left, the load line and
// the one warning, the start-of-session clearing, the room-back floors, the full-for-a-minute
// backstop, the errand's states, the "overweight" handler and the single-flight quit.
#include <algorithm>
#include <optional>
#include <string>

#include "actions/shop_quantity.h"
#include "bag_load_fixture.h"
#include "items/deposit.h"
#include "items/holds.h"

namespace corvel::testing {
namespace {

class BagLoad : public BagLoadTest {
protected:
    void SetUp() override {
        BagLoadTest::SetUp();
        items::detail::set_bag_start_checked(true);  // most cases are readings after the first
        ways(false, true);                           // a way to clear is configured unless a case says not
    }
};

TEST_F(BagLoad, HeadroomIsTheRoomLeftNeverBelowZeroAndUnknownBeforeAReading) {
    EXPECT_EQ(items::bag_headroom(), std::nullopt);
    struct Case {
        long long cur, mx;
        std::optional<long long> want;
    };
    const Case cases[] = {{520, 500, 0}, {450, 500, 50}, {0, 500, 500}, {10, 0, 500} /* dropped: the last stays */};
    for (const Case& c : cases) {
        items::note_bag_load(c.cur, c.mx);
        EXPECT_EQ(items::bag_headroom(), c.want) << c.cur << "/" << c.mx;
    }
    items::reset_bag_load_state();
    EXPECT_EQ(items::bag_headroom(), std::nullopt) << "a new run has read nothing";
}

TEST_F(BagLoad, EveryReadingIsLoggedAndTheNinetyPercentWarningComesOncePerRun) {
    struct Case {
        long long cur, mx;
        const char* line;
        const char* warning;  // nullptr: none spoken by this reading
    };
    const Case cases[] = {
        {4499, 5000, "load 4499/5000 (90% full, 501 spare)", nullptr},  // 89.98 %: rounded up in the line only
        {4549, 5000, "load 4549/5000 (91% full, 451 spare)",
         "Warning: your bag is 90 percent full. Clear it soon, or the bot will have to stop."},
        {475, 500, "load 475/500 (95% full, 25 spare)", nullptr},
        {510, 500, "load 510/500 (102% full, -10 spare)", nullptr},
        // A reading no bag can hold: the share saturates instead of wrapping negative.
        {99999999999999999, 1, "load 99999999999999999/1 (9223372036854775807% full, -99999999999999998 spare)",
         nullptr},
        {-9223372036854775807LL - 1, 1,
         "load -9223372036854775808/1 (-9223372036854775808% full, 9223372036854775807 spare)", nullptr},
    };
    for (const Case& c : cases) {
        const size_t before = spoken().size();
        items::note_bag_load(c.cur, c.mx);
        EXPECT_EQ(logged_count("bag", c.line), 1) << c.line;
        const auto now_spoken = spoken();
        const bool warned = now_spoken.size() > before && now_spoken.back().rfind("Warning:", 0) == 0;
        EXPECT_EQ(warned, c.warning != nullptr) << c.line;
        if (c.warning && warned) {
            ASSERT_FALSE(now_spoken.empty());
            EXPECT_EQ(now_spoken.back(), c.warning);
        }
    }
    items::reset_bag_load_state();
    items::note_bag_load(450, 500);
    EXPECT_EQ(spoken_count("Warning: your bag is 90 percent full. Clear it soon, or the bot will have to stop."), 2)
        << "a new run warns again";
}

TEST_F(BagLoad, OnlyTheFirstReadingOfTheProcessClearsAFullBagBeforeFarming) {
    items::detail::set_bag_start_checked(false);
    items::note_bag_load(495, 500);
    EXPECT_EQ(spoken_count("The bag is full. Selling before we start."), 1);
    EXPECT_EQ(logged_count("bag", "the bag is already 99% full at the start of the session"), 1);
    EXPECT_TRUE(items::deposit_needed()) << "the decision booked the errand";
    EXPECT_FALSE(items::bag_load_warned()) << "the warning is skipped for that reading";

    items::reset_bag_load_state();  // the next run of the same process
    items::note_bag_load(495, 500);
    EXPECT_EQ(spoken_count("The bag is full. Selling before we start."), 1);
    EXPECT_TRUE(items::bag_load_warned());
}

TEST_F(BagLoad, CapsLiftAtTwiceTheSmallestBuyAndTheErrandGoesOnlyPastItsFloor) {
    struct Case {
        long long mx, room;
        bool caps_lifted, errand_cancelled;
    };
    const Case cases[] = {
        {5000, 19, false, false}, {5000, 20, true, false}, {5000, 999, true, false},
        {5000, 1000, true, true}, {1000, 499, true, false}, {1000, 500, true, true},
    };
    config::set("restock_min_buy", int64_t{10});
    config::set("bag_quit_headroom", int64_t{0});
    for (const Case& c : cases) {
        items::note_bag_capped({"Pet Rice Roll"});
        items::set_deposit_needed(true, now());
        items::note_bag_load(c.mx - c.room, c.mx);
        EXPECT_EQ(items::bag_capped_names().empty(), c.caps_lifted) << c.mx << " room " << c.room;
        EXPECT_EQ(!items::deposit_needed(), c.errand_cancelled) << c.mx << " room " << c.room;
        if (c.errand_cancelled) {
            EXPECT_EQ(items::deposit_needed_since(), 0.0);
        }
        items::forget_bag_caps();
    }
    EXPECT_EQ(logged_count("bag", "room is back (1000 units free)"), 1);
}

TEST_F(BagLoad, AFullBagDecidesOnlyAfterAMinuteOfFullReadings) {
    config::set("bag_quit_headroom", int64_t{20});
    struct Step {
        double at;   // seconds after the first reading
        long long room;
        bool decides;
    };
    const Step runs[][4] = {
        {{0, 15, false}, {59, 15, false}, {61, 15, true}, {62, 15, false}},
        {{0, 15, false}, {30, 25, false}, {61, 15, false}, {122, 15, true}},  // room came back: the clock restarts
    };
    for (const auto& steps : runs) {
        items::reset_bag_load_state();
        const double t0 = now();
        for (const Step& s : steps) {
            advance(t0 + s.at - now());
            items::set_deposit_needed(false);
            const size_t said = spoken().size();
            items::note_bag_load(5000 - s.room, 5000);
            const auto after = spoken();
            const bool full_said = after.size() > said && std::find(after.begin() + long(said), after.end(),
                                                                    "Bag is full.") != after.end();
            EXPECT_EQ(full_said, s.decides) << "t=" << s.at;
            EXPECT_EQ(items::deposit_needed(), s.decides) << "t=" << s.at;
        }
    }
}

TEST_F(BagLoad, TheErrandBooksOnceQuitsAfterThirtyMinutesOrAfterARecentFailure) {
    enum Outcome { BOOKED, NOTHING, QUIT };
    struct Case {
        const char* what;
        bool sell, deposit;
        const char* storage;
        double booked_ago;  // < 0: not booked
        double failed_ago;  // < 0: never failed
        Outcome want;
        const char* said;
    };
    const Case cases[] = {
        {"nothing configured", false, false, "", -1, -1, QUIT, nullptr},
        {"deposit errand", false, true, "", -1, -1, BOOKED, "Bag is full. Going to the city to deposit loot."},
        {"a storage list", false, false, "Wolf Fang", -1, -1, BOOKED, "Bag is full. Going to the city to deposit loot."},
        {"selling named first", true, true, "", -1, -1, BOOKED, "Bag is full. Going to sell shards."},
        {"booked 100 s ago", false, true, "", 100, -1, NOTHING, nullptr},
        {"booked exactly 30 min ago", false, true, "", 1800, -1, NOTHING, nullptr},
        {"booked over 30 min ago", false, true, "", 1801, -1, QUIT, nullptr},
        {"failed 100 s ago", false, true, "", -1, 100, QUIT, nullptr},
        {"failed 30 min ago", false, true, "", -1, 1800, BOOKED, "Bag is full. Going to the city to deposit loot."},
    };
    advance(10000);
    for (const Case& c : cases) {
        advance(60.0);  // past the speech output's repeat filter: each case's line is heard
        items::reset_bag_load_state();
        ways(c.sell, c.deposit, c.storage);
        if (c.booked_ago >= 0) items::set_deposit_needed(true, now() - c.booked_ago);
        if (c.failed_ago >= 0) items::set_deposit_failed_at(now() - c.failed_ago);
        const size_t said = spoken().size();
        const int stops = stops_;
        stopped_.clear();
        items::bag_full_response(false);
        if (c.want == QUIT) {
            ASSERT_TRUE(quit_ran()) << c.what;
        }
        EXPECT_EQ(stops_ - stops, c.want == QUIT ? 1 : 0) << c.what;
        EXPECT_EQ(items::deposit_needed(), c.want != QUIT || c.booked_ago >= 0) << c.what;
        const auto after = spoken();
        ASSERT_EQ(after.size() - said, c.said ? 1u : 0u) << c.what;
        if (c.said) {
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(after.back(), c.said) << c.what;
        }
    }
    EXPECT_EQ(results(), std::vector<std::string>(3, items::BAG_FULL_RESULT));
    EXPECT_EQ(logged_count("bag", "the last bag-clear trip failed"), 1);
    EXPECT_EQ(logged_count("bag", "has been pending for 30 minutes"), 1);
}

TEST_F(BagLoad, OverweightInTheFieldQuitsLoudlyOnceAndSilencesEverythingFirst) {
    ways(false, false);
    items::enable_clearbag();
    items::enable_clearbag();
    int installed = 0;
    for (const auto& h : speech::handlers()) installed += h.pattern->pattern() == items::OVERWEIGHT_PATTERN;
    EXPECT_EQ(installed, 1);

    release_quit_.clear();  // the quit stays inside the game's close until released
    speech::inject("overweight");
    for (int i = 0; i < 10000 && quits_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(quits_, 1);
    speech::inject("OverWeight");  // while the quit runs: nothing more
    release_quit_.set();
    ASSERT_TRUE(quit_ran());
    EXPECT_EQ(quits_, 1);
    EXPECT_EQ(stops_, 1);
    EXPECT_EQ(quit_timeout_, 60.0);
    EXPECT_EQ(results(), std::vector<std::string>{items::BAG_FULL_RESULT});
    EXPECT_EQ(spoken_count("Bag is full. Quitting the game."), 1);
    EXPECT_FALSE(health::regen_enabled());
}

TEST_F(BagLoad, OnlyTheBareWordOutsideAShopWindowCountsAsAFullBag) {
    struct Case {
        const char* line;
        bool in_shop;
        bool books, refusal;
    };
    const Case cases[] = {
        {"overweight", false, true, false},
        {"OVERWEIGHT", false, true, false},
        {"you are overweight", false, false, false},
        {"overweight!", false, false, false},
        {"overweight", true, false, true},
    };
    items::enable_clearbag();
    for (const Case& c : cases) {
        items::reset_bag_load_state();
        actions::arm_shop_quantity(c.in_shop ? 20.0 : 0.0);
        const actions::QuantityOrderToken order = actions::begin_quantity_order();
        speech::inject(c.line);
        EXPECT_EQ(items::deposit_needed(), c.books) << c.line;
        EXPECT_EQ(actions::order_was_refused(order), c.refusal) << c.line;
        advance(1.0);
    }
    EXPECT_EQ(logged_count("bag", "the order was refused \u2014 it would not fit in the bag. Not quitting: this is a "
                                  "shop dialog, not a pickup in the field (the bag's remaining room is unknown)."),
              1);

    items::disable_clearbag();
    items::disable_clearbag();
    items::reset_bag_load_state();
    speech::inject("overweight");
    EXPECT_FALSE(items::deposit_needed()) << "switched off";
}

TEST_F(BagLoad, TheRunResetClearsTheErrandAndTheStorehouseFlagButNotTheStartCheck) {
    items::note_bag_load(4600, 5000);
    items::set_deposit_needed(true, now());
    items::set_deposit_failed_at(now());
    items::set_deposit_storage_full(true);
    items::note_bag_capped({"Large Red Potion"}, "money");
    items::reset_bag_load_state();
    EXPECT_EQ(items::bag_load().maximum, 0);
    EXPECT_FALSE(items::bag_load_warned());
    EXPECT_FALSE(items::deposit_needed());
    EXPECT_EQ(items::deposit_failed_at(), 0.0);
    EXPECT_FALSE(items::deposit_storage_full());
    EXPECT_TRUE(items::money_capped_names().empty());
    EXPECT_TRUE(items::bag_capped_names().empty());
    EXPECT_TRUE(items::bag_start_checked());
}

}  // namespace
}  // namespace corvel::testing
