// The hotkey bookkeeping between binding passes: missing after two passes and told once, unbound at
// once, found again forgotten, the owed binding, and the unbound reminders' pace.
#include <set>
#include <string>
#include <vector>

#include "restock_fixture.h"

namespace corvel::testing {
namespace {

using BookNames = std::set<std::string>;

const std::vector<std::string> kTable = {"pet large red potion", "large blue potion", "pet rice roll", "large red potion"};
const BookNames kCritical = {"large red potion", "large blue potion"};

class HotkeyBook : public RestockTest {
protected:
    // A completed pass that did not find `missing` and skipped `skipped` on its retry lap.
    void pass(const BookNames& missing, const BookNames& skipped = {}) {
        restock::CompletedPass p;
        p.names = kTable;
        p.remaining = missing;
        p.skipped_absent = skipped;
        p.critical = kCritical;
        p.bound = static_cast<long long>(kTable.size() - missing.size() - skipped.size());
        restock::record_completed_pass(p);
    }
    int told(const std::string& name) const {
        int n = 0;
        for (const auto& s : spoken()) n += s == "You have no " + name + " left. I cannot bind its key.";
        return n;
    }
};

TEST_F(HotkeyBook, AfterTheResetNothingIsMissingUnboundOrAnnounced) {
    pass({"large red potion"});
    pass({"large red potion"});
    restock::reset_hotkey_state();
    EXPECT_FALSE(restock::hotkey_item_missing("large red potion"));
    EXPECT_FALSE(restock::hotkey_item_unbound("large red potion"));
    EXPECT_FALSE(restock::hotkey_assign_retry());
    const auto before = spoken().size();
    restock::announce_unbound_pending();
    EXPECT_EQ(spoken().size(), before);
}

TEST_F(HotkeyBook, TwoPassesWithoutAnItemMakeItMissingToldOnce) {
    pass({"pet rice roll"});
    EXPECT_TRUE(restock::hotkey_item_unbound(" Pet Rice ROLL ")) << "unbound after a single pass";
    EXPECT_FALSE(restock::hotkey_item_missing("pet rice roll"));
    pass({"pet rice roll"});
    EXPECT_TRUE(restock::hotkey_item_missing("  PET RICE ROLL "));
    EXPECT_EQ(told("pet rice roll"), 1);
    EXPECT_EQ(logged_count("hotkey", "assign done: bound 3/4 items (1 not in the bag)"), 1);
    pass({}, {"pet rice roll"});  // the next retry lap skips it
    EXPECT_EQ(told("pet rice roll"), 1) << "said once";
    EXPECT_TRUE(restock::hotkey_item_unbound("pet rice roll")) << "a skipped item is unbound too";
    EXPECT_TRUE(restock::hotkey_item_missing("pet rice roll")) << "skipping it leaves its count alone";
}

TEST_F(HotkeyBook, AFoundItemIsForgottenAndToldAgainAfterTwoMoreAbsences) {
    pass({"pet rice roll"});
    pass({"pet rice roll"});
    pass({});
    EXPECT_FALSE(restock::hotkey_item_missing("pet rice roll"));
    EXPECT_FALSE(restock::hotkey_item_unbound("pet rice roll"));
    pass({"pet rice roll"});
    EXPECT_FALSE(restock::hotkey_item_missing("pet rice roll")) << "the count starts again from 1";
    pass({"pet rice roll"});
    EXPECT_EQ(told("pet rice roll"), 2);
}

TEST_F(HotkeyBook, OnlyAHealingItemLeftUnboundOwesABinding) {
    pass({"pet rice roll"});
    EXPECT_FALSE(restock::hotkey_assign_retry());
    EXPECT_FALSE(restock::hotkey_book().critical_unbound);
    EXPECT_EQ(logged_count("hotkey", "pet rice roll not bound \u2014 not walking the bag out here for it"), 1);
    pass({"large blue potion", "pet rice roll"});
    EXPECT_TRUE(restock::hotkey_assign_retry());
    EXPECT_EQ(restock::hotkey_book().critical_names, std::vector<std::string>{"large blue potion"});
    ASSERT_FALSE(spoken().empty());
    EXPECT_EQ(spoken().back(), "Hotkeys assigned: 2 of 4.");
}

TEST_F(HotkeyBook, ARebindRequestOnlyRaisesTheFlagAndLogsAReasonItIsGiven) {
    restock::request_hotkey_rebind();
    EXPECT_TRUE(restock::hotkey_assign_retry());
    EXPECT_TRUE(logged("hotkey").empty());
    restock::request_hotkey_rebind("potion presses unanswered");
    EXPECT_EQ(logged("hotkey"), std::vector<std::string>{"re-bind requested: potion presses unanswered"});
}

TEST_F(HotkeyBook, RemindersComeThreeTimesThenOnceMoreAtLeastFiveMinutesApart) {
    const std::string regular = "large blue potion is not bound. I will fix it on the next restock trip.";
    const std::string red_regular = "large red potion is not bound. I will fix it on the next restock trip.";
    const std::string final_one =
        "large blue potion is still not bound and I cannot fix it without a trip to town. I will stop repeating this.";
    pass({"large blue potion"});
    auto reminders = [&] {
        std::vector<std::string> out;
        for (const auto& s : spoken()) {
            if (s == regular || s == final_one) out.push_back(s == regular ? "regular" : "final");
            if (s == red_regular) out.push_back("red");
        }
        return out;
    };
    struct Step {
        double at;  // seconds after the pass
        std::vector<std::string> heard;
    };
    const Step steps[] = {
        {0, {"regular"}},
        {100, {"regular"}},
        {400, {"regular", "regular"}},
        {700, {"regular", "regular", "regular"}},
        {1000, {"regular", "regular", "regular", "final"}},
        {1300, {"regular", "regular", "regular", "final"}},
    };
    double elapsed = 0;
    for (const Step& s : steps) {
        clock_->advance(s.at - elapsed);
        elapsed = s.at;
        restock::announce_unbound_pending();
        EXPECT_EQ(reminders(), s.heard) << "at " << s.at;
    }
    // The next completed pass starts the count again, keeping the distance from the last reminder.
    pass({"large red potion"});
    restock::announce_unbound_pending();
    ASSERT_EQ(reminders().size(), 4u);
    clock_->advance(301);
    restock::announce_unbound_pending();
    ASSERT_FALSE(reminders().empty());
    EXPECT_EQ(reminders().back(), "red");
}

}  // namespace
}  // namespace corvel::testing
