// The game may watch the key's state (a hold-to-quit bar) or count key events, so both are given:
// repeated key-downs while the window lives, one key-up at the end.
#include "session/quit.h"

#include <mutex>
#include <optional>

#include "base/clock.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "window/window.h"

namespace corvel::session {

namespace {
void send_escape(int code, unsigned flags) {
    std::lock_guard held(keyboard::key_lock());
    keyboard::send(code, flags);
}
}  // namespace

bool quit_game(double timeout) {
    logger::log("bot", "auto-quit: holding Escape until the game window closes");
    std::optional<int> code;
    try {
        code = keyboard::vk("esc");
    } catch (const std::exception&) {
        return false;  // nothing was sent, so nothing is owed
    }
    bool closed = false;
    try {
        const double deadline = clock::monotonic() + timeout;
        while (clock::monotonic() < deadline) {
            if (!window::find_game_window()) {
                logger::log("bot", "auto-quit: game window closed");
                closed = true;
                break;
            }
            send_escape(*code, 0);
            clock::sleep(QUIT_KEY_REPEAT);
        }
        if (!closed) logger::log("bot", "auto-quit: window still open after the timeout");
    } catch (...) {
        try {
            send_escape(*code, keyboard::KEYEVENTF_KEYUP);
        } catch (...) {
        }
        throw;
    }
    try {
        send_escape(*code, keyboard::KEYEVENTF_KEYUP);
    } catch (...) {
        // a key-up that cannot be sent leaves nothing better to do
    }
    return closed;
}

}  // namespace corvel::session
