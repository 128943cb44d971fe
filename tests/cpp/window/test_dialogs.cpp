// Dialog text, the dismiss-button ranking, the three closers and the battery queries.
#include <gtest/gtest.h>

#include "window/window.h"
#include "../platform/fake_platform.h"

namespace win = corvel::window;
using corvel::testing::FakePlatformScope;
using corvel::testing::Hwnd;

namespace {

class Dialogs : public ::testing::Test {
protected:
    // A top-level dialog with a static text and buttons.
    Hwnd dialog(const std::string& title, const std::string& text, std::vector<std::string> buttons,
                const std::string& cls = "#32770") {
        Hwnd d = os->add(title, cls, 700);
        if (!text.empty()) os->add(text, "Static", 700, d);
        for (auto& b : buttons) os->add(b, "Button", 700, d);
        return d;
    }
    std::vector<std::pair<Hwnd, unsigned>> posted() { return os->posted; }
    FakePlatformScope os;
};

constexpr unsigned kClose = 0x10, kClick = 0xF5;

}  // namespace

TEST_F(Dialogs, DialogTextJoinsTitleAndDescendantsAndCutsToTheLimit) {
    Hwnd only_static = os->add("", "#32770", 1);
    os->add(std::string(30, 's'), "Static", 1, only_static);
    EXPECT_EQ(win::dialog_text(only_static), std::string(30, 's'));

    Hwnd two = dialog("Title", "", {"One", "Two"});
    Hwnd inner = os->add("", "Panel", 700, two);  // empty texts add nothing, not even a space
    os->add("Deep", "Static", 700, inner);
    EXPECT_EQ(win::dialog_text(two), "Title One Two Deep");

    Hwnd long_title = os->add(std::string(70, 't'), "#32770", 1);
    os->add("first", "Static", 1, long_title);
    os->add("second", "Static", 1, long_title);
    EXPECT_EQ(win::dialog_text(long_title, 60), std::string(60, 't'));

    Hwnd big = os->add("", "#32770", 1);
    os->add(std::string(512, 'a'), "Static", 1, big);  // 512 or longer: left out whole
    os->add(std::string(511, 'b'), "Static", 1, big);
    EXPECT_EQ(win::dialog_text(big, 1000), std::string(511, 'b'));

    EXPECT_EQ(win::dialog_text(0xDEAD), "");
    EXPECT_EQ(win::window_class(0xDEAD), "");
}

TEST_F(Dialogs, DialogTextStopsReadingChildrenOnceTheLimitIsReached) {
    Hwnd d = os->add("0123456789", "#32770", 1);
    os->add("abcdefghij", "Static", 1, d);
    os->add("klmnopqrst", "Static", 1, d);
    EXPECT_EQ(win::dialog_text(d, 15), "0123456789 abcd");
    os->child_walk_throws = true;  // a failing walk keeps what was read
    EXPECT_EQ(win::dialog_text(d), "0123456789");
}

TEST_F(Dialogs, DismissRanking) {
    struct Case {
        const char* label;
        std::optional<int> rank;
    };
    const Case cases[] = {
        {"Another time", 0},   {"&Remind me later", 1}, {"NOT NOW", 2}, {"Later, please", 3}, {"  Snooze ", 4},
        {"M\u00c1S TARDE", 5}, {"agora n\u00e3o", 8},    {"Sp\u00e4ter", 10},
        {"\u0644\u0627\u062d\u0642\u064b\u0627", 12},    {"&Close", 14},  {"Cerrar", 15}, {"Dismiss", 17},
        {"OK", std::nullopt},  {"Install now", std::nullopt}, {"Reclose", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(win::dismiss_rank(c.label), c.rank) << c.label;
}

TEST_F(Dialogs, PostponeButtonBeatsCloseAndTheLowerHandleBreaksTies) {
    Hwnd d = dialog("Windows Update", "We've got an update for you", {"&Close", "Not now", "Later", "later today"});
    ASSERT_TRUE(win::click_dismiss_button(d));
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(posted()[0].second, kClick);
    EXPECT_EQ(posted()[0].first, d + 0x30);  // "Not now" (rank 2), after the static and "&Close"

    os->posted.clear();
    Hwnd tie = dialog("x", "", {"later", "Later"});
    ASSERT_TRUE(win::click_dismiss_button(tie));
    EXPECT_EQ(posted()[0].first, tie + 0x10);

    Hwnd long_label = dialog("x", "", {"Later " + std::string(130, 'x')});  // 128 or longer: never considered
    EXPECT_FALSE(win::click_dismiss_button(long_label));
    os->child_walk_throws = true;
    EXPECT_FALSE(win::click_dismiss_button(d));
}

TEST_F(Dialogs, ScreenReaderDialogsAreClosedByTitleOnly) {
    os->add("NVDA Add-on Updates", "wxWindowNR", 1300);
    os->add("Add-on Store", "wxWindowNR", 1300);
    os->add("Actualizaciones de complementos", "wxWindowNR", 1300);
    os->add("Add-on settings", "wxWindowNR", 1300);
    os->add("Windows Update", "#32770", 1);
    EXPECT_EQ(win::close_screen_reader_dialogs(),
              (std::vector<std::string>{"NVDA Add-on Updates", "Add-on Store", "Actualizaciones de complementos"}));
    EXPECT_EQ(posted().size(), 3u);
    for (auto& [h, msg] : posted()) EXPECT_EQ(msg, kClose);
}

TEST_F(Dialogs, NagDialogsMatchByTitleOrTextAndAcceptedClassOnly) {
    Hwnd by_text = dialog("Settings", "We\u2019ve got an update for you; we'll restart", {"Remind me later", "Restart now"});
    Hwnd low_mem = dialog("Windows", "Your computer is low on memory", {"OK"});
    os->add("BATER\u00cdA BAJA", "Windows.UI.Core.CoreWindow", 2);
    os->add("Battery saver tips", "Chrome_WidgetWin_1", 3);  // not an accepted class
    os->add("Notepad", "Notepad", 4);
    const auto dismissed = win::close_system_nag_dialogs();
    ASSERT_EQ(dismissed.size(), 3u);
    EXPECT_EQ(dismissed[0], "Settings");  // the title names nothing: matched by the text inside
    EXPECT_EQ(dismissed[1], "Windows");
    EXPECT_EQ(dismissed[2], "BATER\u00cdA BAJA");
    auto p = posted();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], std::make_pair(by_text + 0x20, kClick));  // its postpone button
    EXPECT_EQ(p[1], std::make_pair(low_mem, kClose));          // no dismiss button: closed
    EXPECT_EQ(p[2].second, kClose);
}

TEST_F(Dialogs, NagPhrasesNeedTheirWholeWording) {
    os->add("Add-on", "#32770", 1);
    os->add("Update", "#32770", 1);
    os->add("we\u2019ll restart", "#32770", 1);  // typographic apostrophe: not "we'll restart"
    EXPECT_TRUE(win::close_system_nag_dialogs().empty());
    EXPECT_TRUE(win::close_screen_reader_dialogs().empty());
    EXPECT_TRUE(posted().empty());
}

TEST_F(Dialogs, NotRespondingDialogsOfAnyProgramAreClosed) {
    Hwnd a = os->add("orrin.exe", "#32770", 1200);
    os->add("  NOTEPAD.EXE ", "#32770", 1200);
    os->add("orrin.exe", "Chrome_WidgetWin_1", 1200);
    os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_EQ(win::close_hung_app_dialogs(), (std::vector<std::string>{"orrin.exe", "  NOTEPAD.EXE "}));
    ASSERT_FALSE(posted().empty());
    EXPECT_EQ(posted()[0], std::make_pair(a, kClose));
    os->windows.clear();
    EXPECT_TRUE(win::close_hung_app_dialogs().empty());
}

TEST_F(Dialogs, BatteryStates) {
    struct Case {
        std::optional<std::uint8_t> ac, percent;  // nullopt ac: the call fails
        std::optional<bool> on_battery;
        std::optional<int> charge;
    };
    const Case cases[] = {
        {0, 42, true, 42}, {1, 100, false, 100}, {255, 255, std::nullopt, std::nullopt},
        {0, 0, true, 0},   {1, 101, false, std::nullopt}, {std::nullopt, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.ac) {
            corvel::platform::PowerStatus p;
            p.ac_line_status = *c.ac;
            p.battery_life_percent = *c.percent;
            os->power = p;
        } else {
            os->power.reset();
        }
        EXPECT_EQ(win::on_battery(), c.on_battery);
        EXPECT_EQ(win::battery_percent(), c.charge);
    }
}
