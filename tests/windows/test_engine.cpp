// The engine's own desktop work on Windows: its key presses through the SendInput route, the dialog
// closer and the focus check, judged by what reaches the windows.
#include <gtest/gtest.h>

// The engine's headers before windows.h, whose macros take some of their names (KEYEVENTF_KEYUP, WM_NULL).
#include "keyboard/keyboard.h"
#include "window/window.h"

#include "desktop_fixture.h"

namespace corvel::wintest {
namespace {

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(game.bring_to_front());
        game.forget_messages();
    }

    std::vector<Message> keys() { return only(game.messages(), {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}); }

    GameWindow game;
};

TEST_F(Engine, TheSendInputRouteDeliversTheKeyWithItsScanCodeAndExtendedBit) {
    keyboard::send(VK_UP);
    keyboard::send(VK_UP, platform::KEY_INPUT_UP);
    keyboard::send('W');
    keyboard::send('W', platform::KEY_INPUT_UP);
    ASSERT_TRUE(game.wait_for([](const std::vector<Message>& all) { return only(all, {WM_KEYUP}).size() >= 2; }));
    const auto got = keys();
    ASSERT_EQ(got.size(), 4u);
    const UINT kinds[] = {WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP};
    const WPARAM codes[] = {VK_UP, VK_UP, 'W', 'W'};
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].msg, kinds[i]) << i;
        EXPECT_EQ(got[i].wparam, codes[i]) << i;
        EXPECT_EQ(got[i].scan(), MapVirtualKeyW(static_cast<UINT>(codes[i]), MAPVK_VK_TO_VSC)) << i;
        EXPECT_EQ(got[i].extended(), codes[i] == VK_UP) << i;
    }
}

TEST_F(Engine, ACombinationArrivesModifierFirstAndReleasedLast) {
    keyboard::keypress_unpumped("rctrl+a");
    ASSERT_TRUE(game.wait_for([](const std::vector<Message>& all) { return only(all, {WM_KEYUP}).size() >= 2; }));
    const auto got = keys();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(got[0].wparam, static_cast<WPARAM>(VK_CONTROL));
    EXPECT_TRUE(got[0].extended()) << "right Control";
    EXPECT_EQ(got[1].msg, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(got[1].wparam, static_cast<WPARAM>('A'));
    EXPECT_EQ(got[2].msg, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(got[2].wparam, static_cast<WPARAM>('A'));
    EXPECT_EQ(got[3].msg, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(got[3].wparam, static_cast<WPARAM>(VK_CONTROL));
}

TEST_F(Engine, TheFocusCheckSeesAnotherProgramComeToTheFront) {
    EXPECT_TRUE(window::is_game_focused());
    ScratchFolder dir;
    ChildProcess other({L"window", L"Notepad", (dir.path() / "hwnd").wstring()});
    const auto record = wait_for_record(dir.path() / "hwnd");
    ASSERT_TRUE(record);
    const auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(record_handle(*record)));
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == hwnd; }));
    EXPECT_TRUE(eventually([] { return !window::is_game_focused(); }));
    EXPECT_EQ(window::describe_foreground().rfind("corvel_windows_child.exe (class=CorvelChildWindow) saying 'Notepad'", 0),
              0u)
        << window::describe_foreground();
    EXPECT_TRUE(window::focus_game(std::nullopt, 3, 0.3));
    EXPECT_TRUE(window::is_game_focused());
}

TEST_F(Engine, TheDialogCloserPressesARealDialogsPostponeButton) {
    ScratchFolder dir;
    ChildProcess nag({L"dialog", L"Battery low", (dir.path() / "dialog").wstring()});
    ASSERT_TRUE(wait_for_record(dir.path() / "dialog"));
    const auto closed = window::close_system_nag_dialogs();
    EXPECT_EQ(closed, (std::vector<std::string>{"Battery low"}));
    // The dialog's own procedure saw the postpone button, not Close, and the dialog is gone.
    EXPECT_TRUE(eventually([&] {
        auto r = wait_for_record(dir.path() / "dialog", 0.1);
        return r && r->find('\n') != std::string::npos;
    }));
    const auto record = wait_for_record(dir.path() / "dialog");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->substr(record->find('\n') + 1), "Remind me &later");
    EXPECT_TRUE(eventually([&] { return WaitForSingleObject(nag.process(), 0) == WAIT_OBJECT_0; }));
}

TEST_F(Engine, TheGameWindowIsFoundByItsTitleAndIsNotAGhost) {
    EXPECT_EQ(window::find_game_window(), game.handle());
    EXPECT_EQ(window::window_class(game.handle()), GAME_CLASS);
    EXPECT_EQ(window::is_game_hung(), std::optional<bool>(false));
}

}  // namespace
}  // namespace corvel::wintest
