// Finding, focusing and judging the game window on a fake desktop.
#include <gtest/gtest.h>

#include <chrono>

#include "base/errors.h"
#include "window/window.h"
#include "../platform/fake_platform.h"

namespace win = corvel::window;
using corvel::testing::FakePlatformScope;
using corvel::testing::Hwnd;

namespace {

class GameWindow : public ::testing::Test {
protected:
    FakePlatformScope os;
};

double seconds_of(const std::function<void()>& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST_F(GameWindow, ListingSkipsHiddenAndUntitledWindowsInWindowsOrder) {
    Hwnd a = os->add("Vellmark", "SunAwtFrame", 5120);
    os->add("", "SunAwtDialog", 5120);
    Hwnd hidden = os->add("Hidden", "X", 9);
    os->find(hidden)->visible = false;
    Hwnd b = os->add("Program Manager", "Progman", 1000);
    EXPECT_EQ(win::enum_windows(), (std::vector<win::ListedWindow>{{a, "Vellmark"}, {b, "Program Manager"}}));
}

TEST_F(GameWindow, TitleMatchingUsesHintsAndNeverTheBotsOwnWindows) {
    struct Case {
        const char* title;
        std::optional<std::string> hint;
        bool match;
    };
    const Case cases[] = {
        {"Vellmark", std::nullopt, true},
        {"VELLMARK - Brightwater", std::nullopt, true},
        {"Vell Mark", std::nullopt, true},
        {"Vellmark Bot console", std::nullopt, false},
        {"vellmark (RoBOTic)", std::nullopt, false},
        {"Notepad", std::nullopt, false},
        {"My Client", std::string("MY CLIENT"), true},
        {"Vellmark", std::string("my client"), false},
        {"Vellmark", std::string(""), true},  // an empty hint is no hint
    };
    for (const Case& c : cases) EXPECT_EQ(win::title_matches(c.title, c.hint), c.match) << c.title;
}

TEST_F(GameWindow, RealWindowWinsOverAGhostAndTheFirstOneWins) {
    Hwnd ghost = os->add("Vellmark (Not Responding)", "Ghost", 5120);
    Hwnd first = os->add("Vellmark", "SunAwtFrame", 5120);
    os->add("Vellmark", "SunAwtFrame", 6000);
    EXPECT_EQ(win::find_game_window(), first);
    os->windows.erase(os->windows.begin() + 1, os->windows.end());
    EXPECT_EQ(win::find_game_window(), ghost);
    EXPECT_TRUE(win::is_game_running());
    EXPECT_THROW(win::get_game_hwnd(std::string("nothing like it")), corvel::RuntimeError);
    try {
        win::get_game_hwnd(std::string("nothing like it"));
    } catch (const corvel::RuntimeError& e) {
        EXPECT_STREQ(e.what(), "Game window not found. Make sure Vellmark is running.");
    }
}

TEST_F(GameWindow, GhostsAreToldByTitleOrClass) {
    Hwnd plain = os->add("x", "SunAwtFrame", 1);
    Hwnd ghost_class = os->add("Vellmark", "Ghost", 1);
    Hwnd ghostly = os->add("x", "ghost", 1);
    EXPECT_TRUE(win::is_ghost(plain, "Vellmark (Not Responding)"));
    EXPECT_TRUE(win::is_ghost(plain, "Vellmark (No responde)"));
    EXPECT_TRUE(win::is_ghost(ghost_class, "Vellmark"));
    EXPECT_FALSE(win::is_ghost(ghostly, "Vellmark"));  // the class compares exactly
    EXPECT_FALSE(win::is_ghost(plain, "Vellmark"));
}

TEST_F(GameWindow, FocusCountsTheGameAndItsOwnDialogs) {
    Hwnd game = os->add("Vellmark", "SunAwtFrame", 5120);
    Hwnd prompt = os->add("", "SunAwtDialog", 5120);
    Hwnd other = os->add("Notepad", "Notepad", 77);
    Hwnd bot = os->add("Vellmark bot", "ConsoleWindowClass", 5120);  // falls through to the process test
    os->fg = game;
    EXPECT_TRUE(win::is_game_focused());
    os->fg = prompt;
    EXPECT_TRUE(win::is_game_focused());
    os->fg = bot;
    EXPECT_TRUE(win::is_game_focused());
    os->fg = other;
    EXPECT_FALSE(win::is_game_focused());
    os->fg = 0;  // a lock screen
    EXPECT_FALSE(win::is_game_focused());
}

TEST_F(GameWindow, AGhostInFrontIsNotTheGameInFront) {
    Hwnd ghost = os->add("Vellmark (Not Responding)", "Ghost", 5120);
    os->fg = ghost;
    EXPECT_FALSE(win::is_game_focused());
    // Two nudges and no more: a refused or useless foreground change costs one extra nudge.
    EXPECT_FALSE(win::focus_game(std::nullopt, 10, 1.0));
    EXPECT_EQ(os->set_foreground_calls, 2);
}

TEST_F(GameWindow, FocusGameBringsTheWindowOrGivesUpAfterTwoNudges) {
    Hwnd game = os->add("Vellmark", "SunAwtFrame", 5120);
    os->fg = os->add("Notepad", "Notepad", 77);
    EXPECT_TRUE(win::focus_game());
    EXPECT_EQ(os->fg, game);
    EXPECT_EQ(os->set_foreground_calls, 1);

    os->fg = os->find(game)->hwnd + 0x10;  // Notepad again
    os->refuse_foreground = true;
    os->set_foreground_calls = 0;
    const double took = seconds_of([] { EXPECT_FALSE(win::focus_game(std::nullopt, 10, 1.0)); });
    EXPECT_EQ(os->set_foreground_calls, 2);
    EXPECT_LT(took, 0.5);
}

TEST_F(GameWindow, FocusGameWaitsOnlyForAMissingWindow) {
    EXPECT_FALSE(win::focus_game(std::nullopt, 0, 1.0));
    const double took = seconds_of([] { EXPECT_FALSE(win::focus_game(std::nullopt, 3, 0.05)); });
    EXPECT_GE(took, 0.15);  // three looks, each followed by its pause
    EXPECT_EQ(os->set_foreground_calls, 0);
}

TEST_F(GameWindow, HungTestFallsBackStepByStep) {
    Hwnd game = os->add("Vellmark", "SunAwtFrame", 5120);
    EXPECT_EQ(win::is_game_hung(), std::optional<bool>(false));
    os->find(game)->hung = true;
    EXPECT_EQ(win::is_game_hung(), std::optional<bool>(true));
    os->hung_missing = true;  // the WM_NULL probe answers
    os->smto_result = 0;
    EXPECT_EQ(win::is_game_hung(), std::optional<bool>(true));
    os->smto_result = 1;
    EXPECT_EQ(win::is_game_hung(), std::optional<bool>(false));
    os->smto_missing = true;
    EXPECT_EQ(win::is_game_hung(), std::nullopt);
    os->hung_missing = os->smto_missing = false;
    os->exit_codes[5120] = 1;  // the owner has ended: a ghost would read hung for ever
    EXPECT_EQ(win::is_game_hung(), std::nullopt);
    os->exit_codes.erase(5120);  // cannot be opened
    EXPECT_EQ(win::is_game_hung(), std::nullopt);
    os->windows.clear();
    EXPECT_EQ(win::is_game_hung(), std::nullopt);
}

TEST_F(GameWindow, ProcessLiveness) {
    os->exit_codes[10] = 259;
    os->exit_codes[11] = 0;
    EXPECT_TRUE(win::pid_alive(10));
    EXPECT_FALSE(win::pid_alive(11));
    EXPECT_FALSE(win::pid_alive(12));
    EXPECT_FALSE(win::pid_alive(0));
    EXPECT_EQ(win::window_pid(0x7777), 0u);
}

TEST_F(GameWindow, DescribingTheForeground) {
    EXPECT_EQ(win::describe_foreground(),
              "nothing owns the foreground \u2014 that usually means a lock screen or another secure desktop");
    Hwnd dlg = os->add("Battery  low", "#32770", 900);
    os->add("It's   at\n5%", "Static", 900, dlg);
    os->images[900] = "explorer.exe";
    os->fg = dlg;
    EXPECT_EQ(win::describe_foreground(), "explorer.exe (class=#32770) saying \"Battery low It's at 5%\"");
    Hwnd anon = os->add(std::string(200, 'x'), "", 901);
    os->fg = anon;
    EXPECT_EQ(win::describe_foreground(), "pid 901 (class=?) saying '" + std::string(120, 'x') + "'");
}
