// The bag's tabs against a scripted bag: main tabs that Right and Left step through, a ring of
// subcategories on the items tab, and other threads' status lines spoken into the same stream.
#include <algorithm>
#include <string>
#include <vector>

#include "../actions/menu_fixture.h"
#include "config/config.h"
#include "shops/shops.h"

namespace corvel::testing {

namespace sh = corvel::shops;

namespace {

struct MatchCase {
    const char* announced;
    const char* name;
    bool matches;
};

class SubcategoryMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SubcategoryMatch, DropsTheItemsTabPrefixThenLooksForTheName) {
    EXPECT_EQ(sh::subcategory_matches(GetParam().announced, GetParam().name), GetParam().matches)
        << GetParam().announced << " / " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SubcategoryMatch,
    ::testing::Values(MatchCase{"items;Potion and Food", "Potion and Food", true},
                      MatchCase{"items;Potion and Food", "potion", true}, MatchCase{"Potion and Food", " POTION AND FOOD ", true},
                      MatchCase{"  All items ", "all items", true}, MatchCase{"items;Materials", "items", false},
                      MatchCase{"items;Materials", "", true}, MatchCase{"Commonly used", "Potion and Food", false},
                      MatchCase{"pets", "items;", false}));

const std::vector<std::string> kMainTabs = {"items", "pets", "fusion beasts"};
const std::vector<std::string> kRing = {"Collections", "Materials", "Gem and enhance items", "All items",
                                        "Commonly used", "Potion and Food"};

class BagTabsTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        on_key_ = [this](const std::string& k) { react(k); };
    }
    void react(const std::string& k) {
        if (k == "right") clock_->advance(right_cost_);
        if (mute_) return;
        if (noisy_) say("71818; 71818", 0.02);  // the health thread's poll lands first
        if (k == "right" || k == "left") {
            const int step = k == "right" ? 1 : -1;
            tab_ = std::clamp(tab_ + step, 0, int(kMainTabs.size()) - 1);  // the row does not wrap
            say(tab_ == 0 ? "items;" + kRing[sub_] : kMainTabs[tab_], tab_delay_);
        } else if (tab_ == 0 && (k == next_chord_ || k == prev_chord_)) {
            const int n = int(kRing.size());
            sub_ = ((sub_ + (k == next_chord_ ? 1 : -1)) % n + n) % n;
            say(kRing[sub_]);
        } else if (k == next_chord_ || k == prev_chord_) {
            say(kMainTabs[tab_]);  // off the items tab the chord changes nothing
        }
    }
    int tab_ = 2;
    int sub_ = 0;
    bool noisy_ = true;
    bool mute_ = false;
    double right_cost_ = 0.0;  // extra seconds a Right press takes
    double tab_delay_ = REPLY_DELAY;  // how long after its key a main tab is said
    std::string next_chord_ = "lctrl+lalt+down";
    std::string prev_chord_ = "lctrl+lalt+up";
};

TEST_F(BagTabsTest, TheMainTabWalkFindsTheItemsTabPastOtherThreadsLinesHoweverLateEachTabIsSaid) {
    // At once, later than the step's pause, and near the longest wait for a key's row.
    for (const double delay : {REPLY_DELAY, 0.8, 1.3}) {
        tab_ = 2, tab_delay_ = delay;
        keys_.clear();
        EXPECT_TRUE(sh::nav_to_items_tab()) << delay;
        EXPECT_EQ(tab_, 0) << delay;
        EXPECT_EQ(count("right"), 2) << "the same tab twice ends the right-hand walk at the row's end; " << delay;
        EXPECT_EQ(count("left"), 2) << "no key past the items tab; " << delay;
        advance(2.0);  // the items tab said is no longer where the bag just stood
    }
}

TEST_F(BagTabsTest, AlreadyOnTheTabPressesNothing) {
    said("items;Materials", 0.5);
    EXPECT_TRUE(sh::nav_to_items_tab());
    EXPECT_TRUE(keys_.empty());
    said("Materials", 0.0);
    EXPECT_TRUE(sh::nav_to_subcategory("materials"));
    EXPECT_TRUE(keys_.empty());
}

TEST_F(BagTabsTest, AllItemsIsReachedFromEveryStartOfTheRing) {
    for (int start = 0; start < int(kRing.size()); ++start) {
        tab_ = 0, sub_ = start;
        said("items;" + kRing[start] + " x", 2.0);  // a line that names no subcategory exactly
        said("12 Yard", 0.0);
        EXPECT_TRUE(sh::nav_to_subcategory("All items")) << "from " << kRing[start];
        EXPECT_EQ(kRing[sub_], "All items") << "from " << kRing[start];
    }
}

TEST_F(BagTabsTest, TheChordsComeFromTheSettings) {
    config::set("bag_subcat_next", std::string("lctrl+lshift+pagedown"));
    config::set("bag_subcat_prev", std::string("lctrl+lshift+pageup"));
    next_chord_ = "lctrl+lshift+pagedown", prev_chord_ = "lctrl+lshift+pageup";
    tab_ = 0, sub_ = 4;
    EXPECT_TRUE(sh::nav_to_subcategory("Potion and Food"));
    EXPECT_EQ(keys_, (std::vector<std::string>{"lctrl+lshift+pagedown"}));
}

TEST_F(BagTabsTest, ALineThatStopsChangingEndsADirection) {
    tab_ = 1;  // the chords do nothing off the items tab
    EXPECT_FALSE(sh::nav_to_subcategory("All items"));
    EXPECT_EQ(count("lctrl+lalt+down"), 3);
    EXPECT_EQ(count("lctrl+lalt+up"), 3);
    const auto lines = logged("nav");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "subcat down: NVDA stopped changing; aborting this direction"), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "could not reach subcategory 'All items' via either direction (tried 'lctrl+lalt+down' "
                            "and 'lctrl+lalt+up')");
}

TEST_F(BagTabsTest, ASilentBagUsesTheStepCapsAndTheSharedBudget) {
    // The first key waits 1.5 s for a tab said late; a bag silent since then keeps the step's pace
    // (0.36 s a press): fourteen Rights, the cap, in 6.18 s, then the Lefts the 10 s leave.
    mute_ = true;
    double start = now();
    EXPECT_FALSE(sh::nav_to_main_tab("items;", 4.0));
    EXPECT_LE(now() - start, 10.0 + 0.02) << "one budget for both directions";
    EXPECT_EQ(count("right"), 14) << "silence counts as a step";
    EXPECT_EQ(count("left"), 11);
    ASSERT_FALSE(logged("nav").empty());
    EXPECT_EQ(logged("nav").back(), "could not reach the 'items;' tab (tried both directions, 4.0s budget)");

    keys_.clear();
    right_cost_ = 0.5;  // each Right press now takes 0.86 s: the first and ten more use the shared 10 s
    start = now();
    EXPECT_FALSE(sh::nav_to_main_tab("items;", 4.0));
    EXPECT_LE(now() - start, 10.0 + 0.02);
    EXPECT_EQ(count("right"), 11);
    EXPECT_EQ(count("left"), 0) << "the right-hand walk used the budget up";
    right_cost_ = 0.0;

    keys_.clear();
    EXPECT_FALSE(sh::nav_to_main_tab("items;", 1.0));
    EXPECT_FALSE(sh::nav_to_potions_food());
    EXPECT_EQ(std::count_if(keys_.begin(), keys_.end(), [](const std::string& k) { return k.find("lalt") != std::string::npos; }),
              0) << "no subcategory press without the items tab";
}

TEST_F(BagTabsTest, PotionAndFoodGoesThroughTheItemsTab) {
    tab_ = 1, sub_ = 2;
    EXPECT_TRUE(sh::nav_to_potions_food());
    EXPECT_EQ(tab_, 0);
    EXPECT_EQ(kRing[sub_], "Potion and Food");
}

}  // namespace

}  // namespace corvel::testing
