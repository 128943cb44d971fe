// ensure_no_panels against a panel stack: silent Escapes close panels, the game menu's spoken row
// proves the world clear, and one more Escape puts the menu away.
#include "actions/panels.h"
#include "menu_fixture.h"

namespace corvel::testing {

namespace ac = corvel::actions;

class PanelsTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        on_key_ = [this](const std::string& k) {
            if (k != "esc") return;
            if (panels_ > 0) {
                --panels_;  // closing is silent
            } else if (menu_open_) {
                menu_open_ = false;
            } else {
                menu_open_ = true;
                say("items;Potion and Food", row_delay_);
            }
        };
    }

    int panels_ = 0;
    bool menu_open_ = false;
    double row_delay_ = REPLY_DELAY;
};

TEST_F(PanelsTest, EscapesUntilTheGameMenuSpeaksThenClosesIt) {
    struct Case {
        int panels;
        long long max_esc;
        bool proven;
        int presses;
    } cases[] = {
        {0, 4, true, 2}, {2, 4, true, 4}, {3, 4, true, 5}, {4, 4, false, 4}, {0, 0, false, 0}, {1, 1, false, 1},
    };
    for (const auto& c : cases) {
        keys_.clear();
        panels_ = c.panels;
        menu_open_ = false;
        EXPECT_EQ(ac::ensure_no_panels(c.max_esc), c.proven) << c.panels << " panels, max " << c.max_esc;
        EXPECT_EQ(count("esc"), c.presses) << c.panels << " panels, max " << c.max_esc;
        EXPECT_FALSE(menu_open_) << "the game menu is never left up";
        EXPECT_EQ(panels_, c.panels > c.max_esc ? c.panels - c.max_esc : 0);
        advance(5.0);
    }
}

TEST_F(PanelsTest, ListensTheWholeWindowAndNoLonger) {
    struct Case {
        double row_delay;
        bool heard;
    } cases[] = {{0.65, true}, {0.9, false}};
    for (const auto& c : cases) {
        keys_.clear();
        menu_open_ = false;
        row_delay_ = c.row_delay;
        EXPECT_EQ(ac::ensure_no_panels(1), c.heard) << c.row_delay;
        EXPECT_EQ(count("esc"), c.heard ? 2 : 1) << c.row_delay;
        advance(5.0);
    }
}

TEST_F(PanelsTest, OtherLinesInTheWindowProveNothing) {
    panels_ = 5;
    on_key_ = [this, inner = on_key_](const std::string& k) {
        inner(k);
        say("4100; 3120");
        say("Healing Potion x3");
    };
    EXPECT_FALSE(ac::ensure_no_panels());
    EXPECT_EQ(count("esc"), 4);
}

}  // namespace corvel::testing
