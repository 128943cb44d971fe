// The desktop's windows through the Windows platform, judged by what Windows itself answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "desktop_fixture.h"
#include "platform/windows_platform.h"

namespace corvel::wintest {
namespace {

using platform::Hwnd;

// `call`'s answer when it comes within `seconds`, else nullopt: a call that blocks for good fails the
// test instead of hanging it (its thread is left to end with the program, so `call` owns all it uses).
template <class Call>
auto within(double seconds, Call call) -> std::optional<decltype(call())> {
    auto task = std::make_shared<std::packaged_task<decltype(call())()>>(std::move(call));
    auto answer = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (answer.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

class Desktop : public ::testing::Test {
protected:
    platform::WindowsPlatform os;
    GameWindow game;
};

TEST_F(Desktop, EnumerationFindsTheWindowWithItsWholeTitleAndClass) {
    const auto all = platform::top_level_windows(os);
    EXPECT_NE(std::find(all.begin(), all.end(), game.handle()), all.end());
    EXPECT_TRUE(os.is_window_visible(game.handle()));
    const int n = os.window_text_length(game.handle());
    EXPECT_EQ(n, static_cast<int>(platform::utf16_length(GAME_TITLE)));
    EXPECT_EQ(os.window_text(game.handle(), n + 1), GAME_TITLE);
    EXPECT_EQ(os.class_name(game.handle(), 256), GAME_CLASS);
    EXPECT_EQ(os.window_process_id(game.handle()), GetCurrentProcessId());
}

TEST_F(Desktop, AnEnumerationStopsWhenTheVisitSaysSo) {
    int visits = 0;
    os.enum_windows([&](Hwnd) { return ++visits < 2; });
    EXPECT_EQ(visits, 2);
}

TEST_F(Desktop, ASmallBufferCutsTheTextWithoutSplittingASurrogatePair) {
    // The title's last character is a pair: a buffer one unit short of the whole title holds its
    // high half only, which is left out; one unit more holds the whole title.
    const int n = static_cast<int>(platform::utf16_length(GAME_TITLE));
    const std::string without_last = platform::cut_utf16(GAME_TITLE, n - 2);
    struct Case {
        int buffer;
        std::string want;
    };
    for (const Case& c : {Case{n + 1, GAME_TITLE}, Case{n, without_last}, Case{n - 1, without_last},
                          Case{9, "Vellmark"}, Case{1, ""}, Case{0, ""}, Case{-5, ""}}) {
        EXPECT_EQ(os.window_text(game.handle(), c.buffer), c.want) << "buffer " << c.buffer;
    }
    EXPECT_EQ(os.class_name(game.handle(), 4), "Sun");
}

TEST_F(Desktop, SetForegroundWindowBringsItToTheFrontAndForegroundInfoNamesIt) {
    GameWindow other("Another program's window", "CorvelOther");
    ASSERT_TRUE(other.bring_to_front());
    ASSERT_EQ(os.foreground_window(), other.handle());
    EXPECT_TRUE(os.set_foreground_window(game.handle()));
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == game.hwnd(); }));
    const platform::ForegroundInfo front = os.foreground_info();
    EXPECT_EQ(front, (platform::ForegroundInfo{game.handle(), GAME_TITLE, GAME_CLASS}));
}

TEST_F(Desktop, ATitleLongerThanAnyBufferIsReadWholeOrCut) {
    const std::wstring title(100000, L'x');
    game.on_window_thread([&] { SetWindowTextW(game.hwnd(), title.c_str()); });
    const int n = os.window_text_length(game.handle());
    ASSERT_EQ(n, 100000);
    EXPECT_EQ(os.window_text(game.handle(), n + 1), std::string(100000, 'x'));
    EXPECT_EQ(os.window_text(game.handle(), 0x7FFFFFFF), std::string(100000, 'x'));
    EXPECT_EQ(os.window_text(game.handle(), 256), std::string(255, 'x'));
    ASSERT_TRUE(game.bring_to_front());
    EXPECT_EQ(os.foreground_info().title, std::string(100000, 'x'));
}

TEST_F(Desktop, AHandleOfNothingAnswersEmpty) {
    // 0, and a handle whose window has gone.
    Hwnd gone = 0;
    {
        GameWindow brief("Vellmark brief", "CorvelBrief");
        gone = brief.handle();
    }
    for (Hwnd h : {Hwnd{0}, gone}) {
        EXPECT_FALSE(os.is_window_visible(h));
        EXPECT_EQ(os.window_text_length(h), 0);
        EXPECT_EQ(os.window_text(h, 256), "");
        EXPECT_EQ(os.class_name(h, 256), "");
        EXPECT_EQ(os.window_process_id(h), 0u);
        EXPECT_FALSE(os.set_foreground_window(h));
        EXPECT_FALSE(os.post_message(h, WM_NULL, 0, 0));
        EXPECT_EQ(os.send_message_timeout(h, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200), std::optional<std::uintptr_t>(0));
        EXPECT_THROW(os.enum_child_windows(h, [](Hwnd) { return true; }), std::exception);
    }
}

TEST_F(Desktop, AWindowClosingMidEnumerationAnswersEmptyAfterwards) {
    auto doomed = std::make_unique<GameWindow>("Vellmark doomed", "CorvelDoomed");
    const Hwnd doomed_handle = doomed->handle();
    std::vector<std::pair<Hwnd, std::string>> seen;
    os.enum_windows([&](Hwnd h) {
        if (doomed) doomed.reset();  // gone before most of the walk reads anything
        seen.emplace_back(h, os.window_text(h, 256));
        return true;
    });
    for (const auto& [h, title] : seen) {
        if (h == doomed_handle) {
            EXPECT_EQ(title, "");
        }
    }
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(doomed_handle)));
}

TEST_F(Desktop, AnExceptionInTheVisitReachesTheCallerAfterTheWalk) {
    EXPECT_THROW(os.enum_windows([](Hwnd) -> bool { throw std::runtime_error("visit failed"); }), std::runtime_error);
}

TEST_F(Desktop, ChildWindowsAreWalkedBelowTheirParent) {
    HWND button = nullptr;
    game.on_window_thread([&] {
        button = CreateWindowExW(0, L"BUTTON", L"&Later", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, game.hwnd(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    });
    ASSERT_NE(button, nullptr);
    const auto children = platform::child_windows(os, game.handle());
    ASSERT_EQ(children.size(), 1u);
    const Hwnd child = children[0];
    EXPECT_EQ(child, static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(button)));
    EXPECT_EQ(os.class_name(child, 256), "Button");
    EXPECT_EQ(os.window_text(child, os.window_text_length(child) + 1), "&Later");
}

TEST_F(Desktop, MessagesReachTheWindowPostedAndSent) {
    GameWindow front("Vellmark messages", "CorvelMessages");
    // The call's own answer: nonzero when the window took the message in time.
    EXPECT_NE(os.send_message_timeout(front.handle(), WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000),
              std::optional<std::uintptr_t>(0));
    EXPECT_TRUE(os.post_message(front.handle(), WM_CLOSE, 0, 0));
    EXPECT_TRUE(eventually([&] { return !IsWindow(front.hwnd()); }));
}

TEST_F(Desktop, ShowWindowMinimisesAndRestores) {
    os.show_window(game.handle(), SW_MINIMIZE);
    EXPECT_TRUE(eventually([&] { return IsIconic(game.hwnd()) != FALSE; }));
    os.show_window(game.handle(), SW_RESTORE);
    EXPECT_TRUE(eventually([&] { return IsIconic(game.hwnd()) == FALSE; }));
}

// The child program's window "Vellmark hung", whose thread stops reading its messages once it is
// open (hwnd 0 when it did not open).
struct HungChild {
    ScratchFolder dir;
    ChildProcess process{{L"hang", L"Vellmark hung", (dir.path() / "hwnd").wstring()}};
    Hwnd hwnd = [this] {
        const auto record = wait_for_record(dir.path() / "hwnd");
        return record ? record_handle(*record) : Hwnd{0};
    }();
};

// A window whose thread stops reading its messages (in a child program: this one's must keep
// answering the tests' own calls).
TEST_F(Desktop, AWindowThatStopsAnsweringIsJudgedHungAsWindowsJudgesIt) {
    HungChild hung;
    const Hwnd hwnd = hung.hwnd;
    ASSERT_NE(hwnd, 0u) << "the child's window did not open";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(os.send_message_timeout(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 500), std::optional<std::uintptr_t>(0));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(os.window_process_id(hwnd), hung.process.pid());
    // Windows counts a window hung once it has not read a message for five seconds.
    const auto judged = os.is_hung_app_window(hwnd);
    ASSERT_TRUE(judged.has_value()) << "user32 exports IsHungAppWindow";
    EXPECT_TRUE(eventually([&] { return os.is_hung_app_window(hwnd) == std::optional<bool>(true); }, 10.0));
    // A window that answers is not.
    EXPECT_EQ(os.is_hung_app_window(game.handle()), std::optional<bool>(false));
    EXPECT_NE(os.send_message_timeout(game.handle(), WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000),
              std::optional<std::uintptr_t>(0));
}

// The hung window `want` names is in front: foreground_info and its title's length answer in time.
void expect_read_in_time(const platform::ForegroundInfo& want) {
    const auto front = within(5.0, [] { return platform::WindowsPlatform().foreground_info(); });
    ASSERT_TRUE(front) << "foreground_info waited on the hung window";
    EXPECT_EQ(*front, want);
    const Hwnd hwnd = want.hwnd;
    const auto length = within(5.0, [hwnd] { return platform::WindowsPlatform().window_text_length(hwnd); });
    ASSERT_TRUE(length) << "window_text_length waited on the hung window";
    EXPECT_EQ(*length, static_cast<int>(platform::utf16_length(want.title)));
}

// The focus check reads the window in front ten times a second, and the game's window is found by
// walking every title: a hung window of any program must hold neither (Windows' GetWindowTextLengthW
// would wait on it for good).
TEST_F(Desktop, AHungWindowInFrontHoldsNeitherTheFocusCheckNorTheLengthOfItsTitle) {
    HungChild hung;
    const Hwnd hwnd = hung.hwnd;
    ASSERT_NE(hwnd, 0u) << "the child's window did not open";
    if (os.foreground_window() != hwnd) os.set_foreground_window(hwnd);
    ASSERT_TRUE(eventually([&] { return os.foreground_window() == hwnd; }));
    expect_read_in_time({hwnd, "Vellmark hung", "CorvelChildWindow"});
    const auto titles = within(10.0, [] {
        platform::WindowsPlatform walker;
        int read = 0;
        for (Hwnd h : platform::top_level_windows(walker)) read += walker.window_text_length(h) >= 0;
        return read;
    });
    EXPECT_TRUE(titles) << "a walk over every window's title length waited on the hung window";
}

// A window of the caller's own process is asked through its messages whatever the call (Windows and
// Wine alike): its stopped thread must not hold the focus check either.
TEST_F(Desktop, AHungWindowOfThisProcessInFrontHoldsNeitherTheFocusCheckNorTheLengthOfItsTitle) {
    ASSERT_TRUE(game.bring_to_front());
    game.stop_answering();
    expect_read_in_time({game.handle(), GAME_TITLE, GAME_CLASS});
}

}  // namespace
}  // namespace corvel::wintest
