// Quitting the game: Escape key-downs while the window lives, exactly one key-up on every way out.
#include <gtest/gtest.h>

#include <stdexcept>

#include "keyboard/keyboard.h"
#include "session/quit.h"
#include "session_fixture.h"

namespace corvel::testing {
namespace {

class QuitGameTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        keyboard::set_background_mode(false);
        esc_ = keyboard::vk("esc");
    }
    int events(bool up) {
        std::lock_guard g(os->mu);
        int n = 0;
        for (const auto& e : os->inputs)
            if (e.in.vk == esc_ && ((e.in.flags & keyboard::KEYEVENTF_KEYUP) != 0) == up) ++n;
        return n;
    }
    void close_window_after_downs(int downs) {
        os->input_result = [this, downs](const KeyInput& in) {
            if ((in.flags & keyboard::KEYEVENTF_KEYUP) == 0 && ++downs_seen_ == downs) {
                std::lock_guard g(os->mu);
                std::erase_if(os->windows, [this](const FakeWindow& w) { return w.hwnd == game_; });
            }
            return 1u;
        };
    }
    int esc_ = 0;
    int downs_seen_ = 0;
};

TEST_F(QuitGameTest, NoWindowIsClosedAtOnceWithOneKeyUpAndNoKeyDown) {
    {
        std::lock_guard g(os->mu);
        std::erase_if(os->windows, [this](const FakeWindow& w) { return w.hwnd == game_; });
    }
    EXPECT_TRUE(session::quit_game(60.0));
    EXPECT_EQ(events(false), 0);
    EXPECT_EQ(events(true), 1);
    ASSERT_FALSE(logged("bot").empty());
    EXPECT_EQ(logged("bot").back(), "auto-quit: game window closed");
}

TEST_F(QuitGameTest, WindowClosingAfterThreeKeyDownsTakesAboutANineTenthsSecond) {
    close_window_after_downs(3);
    const double t0 = now();
    EXPECT_TRUE(session::quit_game(60.0));
    EXPECT_NEAR(now() - t0, 0.9, 0.05);
    EXPECT_EQ(events(false), 3);
    EXPECT_EQ(events(true), 1);
}

TEST_F(QuitGameTest, WindowOutlivingTheTimeoutGivesFalseAfterAboutTwoHundredKeyDowns) {
    EXPECT_FALSE(session::quit_game(60.0));
    EXPECT_NEAR(events(false), 200, 1);
    EXPECT_EQ(events(true), 1);
    ASSERT_FALSE(logged("bot").empty());
    EXPECT_EQ(logged("bot").back(), "auto-quit: window still open after the timeout");
}

TEST_F(QuitGameTest, NoTimeLeftSendsOnlyTheKeyUp) {
    for (double timeout : {0.0, -5.0}) {
        {
            std::lock_guard g(os->mu);
            os->inputs.clear();
        }
        EXPECT_FALSE(session::quit_game(timeout)) << timeout;
        EXPECT_EQ(events(false), 0) << timeout;
        EXPECT_EQ(events(true), 1) << timeout;
    }
}

TEST_F(QuitGameTest, AFailingKeyDownStillReleasesTheKeyAndReachesTheCaller) {
    os->input_result = [](const KeyInput& in) -> unsigned {
        if ((in.flags & keyboard::KEYEVENTF_KEYUP) == 0) throw std::runtime_error("input refused");
        return 1;
    };
    EXPECT_THROW(session::quit_game(60.0), std::runtime_error);
    EXPECT_EQ(events(true), 1);
}

}  // namespace
}  // namespace corvel::testing
