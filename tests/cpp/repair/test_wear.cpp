// The wear walk: the bag's equipment tab by Right then Left, the rows by Down, the item's row by
// containment, and every hold given back.
#include <string>
#include <utility>
#include <vector>

#include "repair/wear.h"
#include "repair_fixture.h"

namespace corvel::testing {

namespace rp = corvel::repair;

class WearWalk : public RepairTest {
protected:
    void SetUp() override {
        RepairTest::SetUp();
        on_key_ = [this](const std::string& k) { bag_key(k); };
    }

    // A bag whose main tabs Right and Left step through (no wrap past the ends when `ends` is set)
    // and whose rows Down steps through, wrapping round.
    void bag_key(const std::string& k) {
        const int n = static_cast<int>(tabs_.size());
        if (k == "right" || k == "left") {
            int next = tab_ + (k == "right" ? 1 : -1);
            if (next < 0 || next >= n) {
                if (ends_) next = tab_;
                else next = (next + n) % n;
            }
            tab_ = next;
            say(tabs_[tab_]);
            if (ping_) say("71818; 71818", 0.15);
        } else if (k == "down" && tabs_[tab_].rfind("equipment", 0) == 0 && !rows_.empty()) {
            row_ = (row_ + 1) % static_cast<int>(rows_.size());
            if (!interjection_.empty()) say(std::exchange(interjection_, std::string()), 0.05);
            say(rows_[row_], 0.1);
            if (ping_) say("4100; 3120", 0.12);
        } else if (k == "enter" && row_ >= 0) {
            worn_.push_back(rows_[row_]);
        }
    }

    std::vector<std::string> tabs_{"items;Potion and Food", "pets", "fusion beasts", "equipment"};
    int tab_ = 0;
    bool ends_ = false;
    bool ping_ = false;
    std::vector<std::string> rows_{"Iron Belt;Common;durability 18.0 of 25.0", "Heavenly Honor Pendant;Legendary ;durability 0.0 of 25.0"};
    int row_ = -1;
    std::string interjection_;
    std::vector<std::string> worn_;
};

TEST_F(WearWalk, TheTabSearchGoesRightThenLeftWithinOneDeadline) {
    struct Case {
        const char* what;
        std::vector<std::string> tabs;
        int start;
        bool ends;
        bool found;
        int rights;
        int lefts;
    } cases[] = {
        {"three to the right", {"items", "pets", "fusion beasts", "equipment;worn gear"}, 0, false, true, 3, 0},
        {"the right end, then left", {"equipment", "items", "pets"}, 1, true, true, 2, 2},
        {"no such tab", {"items", "pets"}, 0, true, false, 2, 2},
    };
    for (const auto& c : cases) {
        keys_.clear();
        speech::detail::forget_history();
        said("start", 0.5);
        tabs_ = c.tabs;
        tab_ = c.start;
        ends_ = c.ends;
        EXPECT_EQ(rp::nav_to_equipment_tab(), c.found) << c.what;
        EXPECT_EQ(count("right"), c.rights) << c.what;
        EXPECT_EQ(count("left"), c.lefts) << c.what;
        advance(5.0);
    }
    keys_.clear();
    said("  EQUIPMENT;worn gear", 0.1);
    EXPECT_TRUE(rp::nav_to_equipment_tab()) << "already there";
    EXPECT_TRUE(keys_.empty());
}

TEST_F(WearWalk, ARightSweepThatUsesTheDeadlineEndsTheSearch) {
    tabs_ = std::vector<std::string>(30, "items");
    for (int i = 0; i < 30; ++i) tabs_[i] = "tab " + std::to_string(i);
    tab_ = 0;
    said("start", 0.5);
    EXPECT_FALSE(rp::nav_to_equipment_tab(1.0));
    EXPECT_EQ(count("left"), 0);
    EXPECT_EQ(count("right"), 3) << "presses start only before the deadline";
}

TEST_F(WearWalk, WearsTheFirstContainingRowPassingDamageLinesAndPings) {
    rp::publish_aliases(std::make_shared<const rp::AliasTable>(rp::default_aliases()));
    rows_ = {"Iron Belt;Common", "Heavenly Honor Shoulders;Legendary", "Honor Pendant;Epic"};
    interjection_ = "Honor Pendant is Damaged";
    ping_ = true;
    tab_ = 3;
    said("equipment", 0.1);
    EXPECT_TRUE(rp::wear_from_bag("Honor Pauldrons"));
    EXPECT_EQ(worn_, std::vector<std::string>{"Heavenly Honor Shoulders;Legendary"});
    EXPECT_TRUE(logged_line("wearing 'Honor Pauldrons' from bag line 'Heavenly Honor Shoulders;Legendary'"));
    EXPECT_FALSE(rp::repair_active());
    EXPECT_FALSE(actions::nav_paused());
    EXPECT_EQ(shared_state::detail::pause_depth(), 0);
    EXPECT_EQ(shared_state::query_lock.depth(), 0);
}

TEST_F(WearWalk, NotFoundAfterAWrapOrWithoutTheTab) {
    tab_ = 3;
    said("equipment", 0.1);
    EXPECT_FALSE(rp::wear_from_bag("Jade Ring"));
    EXPECT_EQ(count("down"), 3) << "the first row heard again ends the walk";
    EXPECT_TRUE(logged_line("'Jade Ring' not found in the equipment category"));

    keys_.clear();
    tabs_ = {"items", "pets"};
    tab_ = 0;
    ends_ = true;
    said("items", 0.1);
    EXPECT_FALSE(rp::wear_from_bag("Jade Ring"));
    EXPECT_EQ(count("down"), 0);
    EXPECT_TRUE(logged_line("could not open the equipment bag tab to wear 'Jade Ring'"));

    keys_.clear();
    EXPECT_FALSE(rp::wear_from_bag("   "));
    EXPECT_TRUE(keys_.empty());
}

TEST_F(WearWalk, AnAbortGivesEveryHoldBack) {
    said("equipment", 0.1);
    seams_.install(keyboard::keypress_hook(), [](std::string_view, const std::optional<std::string>&,
                                                 std::optional<double>, std::optional<double>) {
        throw ScriptExit{"Script aborted by user.", 1};
    });
    EXPECT_THROW(rp::wear_from_bag("Honor Pendant"), ScriptExit);
    EXPECT_FALSE(rp::repair_active());
    EXPECT_FALSE(actions::nav_paused());
    EXPECT_EQ(shared_state::detail::pause_depth(), 0);
    EXPECT_EQ(shared_state::query_lock.depth(), 0);
    EXPECT_TRUE(shared_state::typing_exclusive.acquire(false));
    shared_state::typing_exclusive.release();
}

}  // namespace corvel::testing
