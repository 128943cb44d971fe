#pragma once
// The key input with the agent link down: every key event falls to SendInput on a fake desktop.
// Delays are zero unless a test sets them, background mode is off, the console is recorded and
// the abort check counts its calls.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "agentlink/agentlink.h"
#include "base/console.h"
#include "keyboard/keyboard.h"
#include "shared_state/abort_pump.h"
#include "../platform/fake_platform.h"

namespace corvel::testing {

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        agentlink::stop();
        saved_down_ = keyboard::delay_down();
        saved_up_ = keyboard::delay_up();
        keyboard::set_delay(0, 0);
        keyboard::set_background_mode(false);
        keyboard::set_last_send_warn(0.0);
        console::flush(5.0);
        console::set_sink([this](const std::string& t) {
            std::lock_guard g(console_mu_);
            console_ += t;
        });
        pump_.emplace(shared_state::abort_pump_hook().install([this] { ++aborts_checked; }));
    }
    void TearDown() override {
        pump_.reset();
        keyboard::set_background_mode(false);
        keyboard::set_delay_down(saved_down_);
        keyboard::set_delay_up(saved_up_);
        console::flush(5.0);
        console::set_sink(nullptr);
    }
    std::string console_text() {
        console::flush(5.0);
        std::lock_guard g(console_mu_);
        return console_;
    }
    // A game window in front, owned by process 5120.
    Hwnd game_in_front() {
        Hwnd g = os->add("Vellmark", "SunAwtFrame", 5120);
        os->fg = g;
        return g;
    }

    FakePlatformScope os;
    std::atomic<int> aborts_checked{0};
    std::optional<Hook<void()>::Installation> pump_;

private:
    double saved_down_ = 0.01, saved_up_ = 0.03;
    std::mutex console_mu_;
    std::string console_;
};

inline KeyInput key_in(int vk, unsigned flags) {
    return KeyInput{static_cast<std::uint16_t>(vk), static_cast<std::uint16_t>(platform::us_scan_code(vk)), flags};
}

}  // namespace corvel::testing
