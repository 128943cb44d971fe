// menu_search against a scripted menu: the already-there check, the rows each step hears (noise
// dropped), and the limits that end a search without confirming.
#include <optional>
#include <string>
#include <vector>

#include "actions/menus.h"
#include "menu_fixture.h"

namespace corvel::testing {

namespace ac = corvel::actions;

class MenuSearchTest : public MenuTest {
protected:
    // Each "s" speaks the next entry of `steps` (several lines for one step, none for a silent one).
    void menu(std::vector<std::vector<std::string>> steps) {
        steps_ = std::move(steps);
        on_key_ = [this](const std::string& k) {
            if (k != "s" || step_ >= steps_.size()) return;
            for (const auto& line : steps_[step_]) say(line, row_delay_);
            ++step_;
        };
    }

    std::vector<std::vector<std::string>> steps_;
    std::size_t step_ = 0;
    double row_delay_ = REPLY_DELAY;
};

TEST_F(MenuSearchTest, StepsUntilARowHoldsTheTextAndConfirmsIt) {
    struct Case {
        const char* search;
        std::vector<std::vector<std::string>> steps;
        bool found;
        int nav_presses;
    } cases[] = {
        {"potion", {{"Swords"}, {"Shields"}, {"Healing Potion"}}, true, 3},
        {"potion", {{"Swords"}, {"4100; 3120", "12 Yard", "7"}, {"Potion"}}, true, 3},  // noise is no row
        {"potion", {{"Swords"}, {"Potion", "Shields"}}, true, 2},
        {"potion", {{"A"}, {"B"}, {"C"}, {"A"}, {"Potion"}}, false, 4},        // wrapped round
        {"potion", {{"A"}, {"A"}, {"Potion"}}, false, 2},                      // the first row again
        {"potion", {{"A"}, {"B"}, {"B"}, {"B"}, {"B"}, {"Potion"}}, false, 5},  // stuck at the end
        {"potion", {{"A"}, {"B"}, {}, {"B"}, {"B"}, {"B"}}, false, 6},          // silence counts nothing
        // Two lines, neither matching: the second is the step's line for both rules (C, C, C, C: stuck).
        {"potion", {{"A"}, {"B", "C"}, {"C"}, {"C"}, {"C"}}, false, 5},
        {"12 Yard", {{"A"}, {"12 Yard"}, {"B"}, {"A"}}, false, 4},              // noise can never be found
    };
    for (const auto& c : cases) {
        keys_.clear();
        step_ = 0;
        menu(c.steps);
        EXPECT_EQ(ac::menu_search(c.search), c.found) << c.search << " case " << (&c - cases);
        EXPECT_EQ(count("s"), c.nav_presses) << "case " << (&c - cases);
        EXPECT_EQ(count("enter"), c.found ? 1 : 0) << "case " << (&c - cases);
        speech::detail::forget_history();
        advance(5.0);
    }
}

// A row spoken after the step's sleep is still the row of that step's key, not of the next one: the
// search confirms on the key that reached the row and the rules count each row once.
TEST_F(MenuSearchTest, ARowSpokenLateBelongsToItsOwnKey) {
    struct Case {
        double row_delay;
        std::vector<std::vector<std::string>> steps;
        bool found;
        int nav_presses;
    } cases[] = {
        {0.6, {{"Swords"}, {"Shields"}, {"Healing Potion"}}, true, 3},
        {1.2, {{"Swords"}, {"Shields"}, {"Healing Potion"}}, true, 3},
        {0.6, {{"A"}, {"B"}, {"C"}, {"A"}, {"Potion"}}, false, 4},  // wrapped round, seen on the fourth key
        {0.6, {{"A"}, {"B"}, {"B"}, {"B"}, {"B"}, {"Potion"}}, false, 5},
    };
    for (const auto& c : cases) {
        keys_.clear();
        step_ = 0;
        row_delay_ = c.row_delay;
        menu(c.steps);
        EXPECT_EQ(ac::menu_search("potion"), c.found) << "case " << (&c - cases);
        EXPECT_EQ(count("s"), c.nav_presses) << "case " << (&c - cases);
        EXPECT_EQ(count("enter"), c.found ? 1 : 0) << "case " << (&c - cases);
        speech::detail::forget_history();
        pending_.clear();
        advance(5.0);
    }
}

TEST_F(MenuSearchTest, ARowSpokenJustNowIsConfirmedWithoutMoving) {
    struct Case {
        double spoken_ago;
        bool confirmed_at_once;
    } cases[] = {{1.0, true}, {2.0, false}};
    for (const auto& c : cases) {
        keys_.clear();
        step_ = 0;
        menu({{"Swords"}});
        said("Healing Potion", c.spoken_ago);
        const bool found = ac::menu_search("potion", "s", 1);
        EXPECT_EQ(found, c.confirmed_at_once);
        EXPECT_EQ(count("s"), c.confirmed_at_once ? 0 : 1);
        EXPECT_EQ(count("enter"), c.confirmed_at_once ? 1 : 0);
        speech::detail::forget_history();
        advance(5.0);
    }
}

TEST_F(MenuSearchTest, UsesTheKeysAndStepLimitItIsGiven) {
    menu({});
    on_key_ = [this](const std::string& k) {
        if (k == "w") say("row " + std::to_string(count("w")));
    };
    EXPECT_TRUE(ac::menu_search("row 3", "w", 10, "space"));
    EXPECT_EQ(keys_, (std::vector<std::string>{"w", "w", "w", "space"}));

    keys_.clear();
    EXPECT_FALSE(ac::menu_search("never", "w", 2, "space"));
    EXPECT_EQ(keys_, (std::vector<std::string>{"w", "w"}));
}

TEST_F(MenuSearchTest, NoStepsMeansOnlyTheAlreadyThereCheck) {
    menu({{"Potion"}});
    EXPECT_FALSE(ac::menu_search("potion", "s", 0));
    EXPECT_TRUE(keys_.empty());
}

TEST_F(MenuSearchTest, WaitsTheConfiguredStepSleepBeforeLooking) {
    config::set("menu_step_sleep", std::string("1.0"));
    // The row arrives 0.5 s after the press: heard with a 1.0 s step, missed by the 0.35 s default.
    on_key_ = [this](const std::string& k) {
        if (k == "s") say("Potion", 0.5);
    };
    EXPECT_TRUE(ac::menu_search("potion", "s", 1));
}

TEST_F(MenuSearchTest, AnEmptySearchConfirmsTheFirstRealRow) {
    menu({{"71818; 71818", "Swords"}});
    EXPECT_TRUE(ac::menu_search(""));
    EXPECT_EQ(keys_, (std::vector<std::string>{"s", "enter"}));
}

}  // namespace corvel::testing
