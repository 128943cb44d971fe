// The two menu methods against a scripted repair menu: the repair-all dialog of mode 1 and the item
// list of mode 2 (burst, probe, walk, lag, stall, wrap, silence, the side repair, the no-menu count).
#include <string>
#include <vector>

#include "repair_fixture.h"
#include "restock/plan.h"

namespace corvel::testing {

namespace rp = corvel::repair;

using ConfirmDialog = RepairTest;

TEST_F(ConfirmDialog, ConfirmsOnlyTheConfirmRowAndEscapesAStallAWrapOrSilence) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        bool silent;
        bool stalled;
        bool result;
        int s_presses;
    } cases[] = {
        {"opens on Confirm", {"Confirm", "Cancel"}, false, false, true, 0},
        {"Confirm one row down", {"Cancel", "Confirm"}, false, false, true, 1},
        {"blanks around the word", {"Cancel", "  confirm  "}, false, false, true, 1},
        // Cancel comes back every second step and is read twice: the fourth repeat after five steps.
        {"a longer line is no row", {"Cancel", "Confirm repair of all"}, false, false, false, 5},
        {"the cursor never moves", {"Cancel", "Confirm"}, false, true, false, 4},
        {"wraps to its first row", {"Cancel", "CANCEL"}, false, false, false, 2},
        {"silence", {"Cancel"}, true, false, false, rp::CONFIRM_TRIES},
    };
    for (const auto& c : cases) {
        keys_.clear();
        menu_ = repair_menu(c.rows, "", c.silent, c.stalled);
        open_menu();
        EXPECT_EQ(rp::repair_method_1(), c.result) << c.what;
        EXPECT_EQ(count("s"), c.s_presses) << c.what;
        EXPECT_EQ(count("enter"), c.result ? 1 : 0) << c.what;
        EXPECT_EQ(count("esc"), c.result ? 0 : 1) << c.what;
        advance(5.0);
    }
}

TEST_F(ConfirmDialog, OtherLinesAfterTheRowAreSkipped) {
    menu_ = repair_menu({"Cancel", "Confirm"});
    on_key_ = [this](const std::string& k) {
        menu_key(k);
        if (k == "s") say("4100; 3120", 0.2);  // a stat reply spoken after the row
        if (k == "s") say("Iron Sword about to damage", 0.25);
    };
    open_menu();
    EXPECT_TRUE(rp::repair_method_1());
    EXPECT_EQ(menu_.entered, (std::vector<std::string>{"Confirm"}));
}

class ItemMenu : public RepairTest {
protected:
    static std::string row(const std::string& name, const std::string& dur) {
        return name + ";Legendary ;durability " + dur + " of 25.0";
    }
    const std::string pendant = row("Heavenly  Honor Pendant", "13.9");
    const std::string ring = row(" Jade Ring", "20.0");
    const std::string boots = row("Wind Boots", "3.5");
    const std::string belt = row("Iron Belt", "18.0");
    static constexpr const char* PROMPT = "please select the equipment";
};

TEST_F(ItemMenu, FindsTheItemWhereverTheMenuShowsIt) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;  // the menu opens on the first
        const char* log_how;
        int w_presses;
        int s_presses;
    } cases[] = {
        {"opens on the item", {pendant, ring, belt}, "in open burst", 0, 0},
        {"last row, the first w", {ring, belt, pendant}, "via w-probe", 1, 0},
        {"the main walk", {ring, pendant, belt, boots}, "in menu line", 2, 3},
    };
    for (const auto& c : cases) {
        keys_.clear();
        speech::detail::forget_history();
        menu_ = repair_menu(c.rows, PROMPT);
        const double opened_at = open_menu();
        EXPECT_EQ(rp::repair_method_2("Honor Pendant", opened_at), rp::REPAIRED) << c.what;
        EXPECT_EQ(menu_.entered, std::vector<std::string>{pendant}) << c.what;
        EXPECT_EQ(count("w"), c.w_presses) << c.what;
        EXPECT_EQ(count("s"), c.s_presses) << c.what;
        EXPECT_TRUE(logged_line("matched 'Honor Pendant' " + std::string(c.log_how) + " " + text::repr(pendant) +
                                " -> Enter"))
            << c.what;
        advance(5.0);
    }
}

TEST_F(ItemMenu, ARowThatIsNotTheLastOfTheBurstIsNotActedOn) {
    menu_ = repair_menu({ring, belt, pendant, boots}, PROMPT);
    const double opened_at = now();
    advance(0.01);
    said(pendant, 0.05);  // the game read the item, then moved on before the walk began
    press(key_);
    advance(rp::MENU_OPEN_SETTLE);
    EXPECT_EQ(rp::repair_method_2("Honor Pendant", opened_at), rp::REPAIRED);
    EXPECT_EQ(menu_.entered, std::vector<std::string>{pendant});
    EXPECT_GE(count("w"), 1) << "no Enter from the burst";
}

TEST_F(ItemMenu, ALaggedRowIsNotedOnceAndRepairedWhenItIsTheLastLineOfAStep) {
    menu_ = repair_menu({ring, pendant, belt, boots, row("Cape", "21.0"), row("Hood", "22.0")}, PROMPT);
    bool doubled = false;
    on_key_ = [this, &doubled](const std::string& k) {
        // One step delivers the item's row and the next one together, the next last.
        if (k == "s" && !doubled && menu_.open && menu_.cursor == 0) {
            doubled = true;
            menu_.cursor = 2;
            say(menu_.rows[1], 0.05);
            say(menu_.rows[2], 0.1);
            return;
        }
        menu_key(k);
    };
    const double opened_at = open_menu();
    EXPECT_EQ(rp::repair_method_2("Honor Pendant", opened_at), rp::REPAIRED);
    EXPECT_EQ(menu_.entered, std::vector<std::string>{pendant});
    int sightings = 0;
    for (const auto& l : repair_lines()) sightings += l == "'Honor Pendant' seen in lagged speech window; continuing walk";
    EXPECT_EQ(sightings, 1);
}

TEST_F(ItemMenu, WithoutTheItemTheLowestRowIsRepairedOnTheSide) {
    struct Case {
        const char* what;
        bool stalled;
        const char* end_line;
        std::string side;
    } cases[] = {
        {"the list wraps", false, "menu wrapped x2 without finding item", boots},
        {"the cursor stalls", true, "menu stopped advancing", ring},
    };
    for (const auto& c : cases) {
        keys_.clear();
        speech::detail::forget_history();
        menu_ = repair_menu({ring, boots, belt}, PROMPT, false, c.stalled);
        const double opened_at = open_menu();
        EXPECT_EQ(rp::repair_method_2("Honor Pendant", opened_at), rp::SIDE) << c.what;
        EXPECT_EQ(menu_.entered, std::vector<std::string>{c.side}) << c.what;
        EXPECT_TRUE(logged_line(c.end_line)) << c.what;
        advance(5.0);
    }
}

TEST_F(ItemMenu, EqualDurabilitiesPickTheFirstHeard) {
    const std::string a = row("Cape", "5.0");
    const std::string b = row("Hood", "5.0");
    menu_ = repair_menu({belt, a, b}, PROMPT);
    const double opened_at = open_menu();
    EXPECT_EQ(rp::repair_method_2("Honor Pendant", opened_at), rp::SIDE);
    // The probe heard b (from the top, "w" lands on the last row) before a.
    EXPECT_EQ(menu_.entered, std::vector<std::string>{b});
}

TEST_F(ItemMenu, NothingToRepairIsAbsentWithEscape) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        const char* item;
        const char* ignore;
        int s_presses;
    } cases[] = {
        {"every row ignored", {pendant, ring}, "Sword", "pendant|ring", -1},
        {"a prompt and no rows", {}, "Sword", "", rp::MENU_WALK_STEPS},
        {"a row without a number", {"Cape;durability unknown"}, "Sword", "", -1},
        {"an empty name", {pendant}, "", "", 0},
        {"a name of blanks", {pendant}, "  ", "", 0},
    };
    for (const auto& c : cases) {
        keys_.clear();
        speech::detail::forget_history();
        config::set("ignore_items", std::string(c.ignore));
        rp::enable_repair(2);
        menu_ = repair_menu(c.rows, PROMPT);
        const double opened_at = open_menu();
        EXPECT_EQ(rp::repair_method_2(c.item, opened_at), rp::ABSENT) << c.what;
        EXPECT_TRUE(menu_.entered.empty()) << c.what;
        EXPECT_EQ(count("esc"), 1) << c.what;
        if (c.s_presses >= 0) {
            EXPECT_EQ(count("s"), c.s_presses) << c.what;
        }
        EXPECT_EQ(rp::repair_fail_count(), 0) << c.what;
        advance(5.0);
    }
}

TEST_F(ItemMenu, ThreeMenusThatNeverOpenBookPliersAndRollsAndAHeardMenuStartsTheCountAgain) {
    menu_ = repair_menu({pendant}, PROMPT, true);
    for (int flow = 1; flow <= 2; ++flow) {
        keys_.clear();
        EXPECT_EQ(rp::repair_method_2("Honor Pendant", open_menu()), rp::NO_MENU);
        EXPECT_EQ(count("s"), rp::NO_MENU_STEP + 1) << "given up right after the fourth s";
        EXPECT_EQ(count("esc"), 1);
        EXPECT_EQ(rp::repair_fail_count(), flow);
        advance(5.0);
    }
    menu_.silent = false;
    EXPECT_EQ(rp::repair_method_2("Honor Pendant", open_menu()), rp::REPAIRED);
    EXPECT_EQ(rp::repair_fail_count(), 0);
    menu_.silent = true;
    for (int flow = 1; flow <= 3; ++flow) {
        advance(5.0);
        EXPECT_EQ(rp::repair_method_2("Honor Pendant", open_menu()), rp::NO_MENU);
    }
    EXPECT_EQ(rp::repair_fail_count(), 0);
    EXPECT_TRUE(restock::grocer_needs_has("pliers"));
    EXPECT_TRUE(restock::grocer_needs_has("rolls"));
    EXPECT_TRUE(logged_line("repair found no menu 3x \u2014 likely out of pliers; requesting grocer restock"));
}

}  // namespace corvel::testing
