#include "navigation/blind_recovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include "base/clock.h"
#include "base/console.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/position.h"
#include "navigation/hooks.h"
#include "speak/speak.h"
#include "shared_state/shared_state.h"
#include "speech/dispatch.h"
#include "speech/waiters.h"
#include "window/window.h"
#include "shared_state/game_recovery.h"

namespace corvel::navigation {

namespace {

// Only the walking leg calls blind_recovery; the lock keeps the three values whole for readers.
struct Blind {
    std::mutex mu;
    detail::BlindState s;
};

Blind& blind() {
    static Blind& b = *new Blind();
    return b;
}

const Regex& login_screen() {
    static const Regex& re = *new Regex(LOGIN_SCREEN_PATTERN, Regex::IGNORECASE);
    return re;
}

}  // namespace

void blind_recovery() {
    Blind& b = blind();
    const double now = clock::monotonic();
    {
        std::lock_guard g(b.mu);
        if (now - b.s.last_abort_t > 60.0) b.s.streak = 0;
        b.s.last_abort_t = now;
        b.s.streak += 1;
        if (b.s.streak < 3) return;
        if (now - b.s.last_recovery_t < 30.0) return;
    }
    try {
        if (!window::game_process_alive()) return;
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "ask whether the game process is alive before blind recovery");
    }
    try {
        if (death_recovering_hook()()) return;  // the respawn menu is up: Escape and E would land in it
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "ask whether a death recovery runs before blind recovery");
    }
    try {
        if (shared_state::game_disconnected.is_set() || shared_state::login_in_progress.is_set()) return;
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "read the disconnect and login flags before blind recovery");
    }
    try {
        const std::string joined = text::join(speech::recent_speech(4.0), " | ");
        if (login_screen().search(joined)) {
            console::print("[nav] blind-recovery skipped \u2014 that is a login/character screen, not a stuck dialog "
                           "(E is a letter there)");
            return;
        }
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "check recent speech for a login screen before blind recovery");
    }
    {
        std::lock_guard g(b.mu);
        b.s.last_recovery_t = now;
        b.s.streak = 0;
    }
    console::print("[nav] blind-recovery: Esc x2 + refocus + E (repeated no-feedback aborts)");
    try {
        keyboard::keypress("esc");
        clock::sleep(0.1);
        keyboard::keypress("esc");
        clock::sleep(0.1);
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "press Esc twice for blind recovery");
    }
    try {
        window::focus_game(std::nullopt, 1);
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "refocus the game for blind recovery");
    }
    try {
        keyboard::keypress("e");
    } catch (const std::exception&) {
        corvel::quiet_error_here("nav", "press E for blind recovery");
    }
}

bool verify_position_readable(int tries, double settle) {
    if (!current_map().empty()) return true;
    try {
        double waited = 0.0;
        bool got = false;
        const double began = clock::monotonic();
        const double deadline = began + std::max(0.0, settle);
        while (shared_state::pause_background.is_set() && clock::monotonic() < deadline) {
            clock::sleep(0.5);
            waited = clock::monotonic() - began;
            if (!current_map().empty()) {
                got = true;
                break;
            }
        }
        if (waited != 0.0) {
            logger::log("startup", fmt::format("waited {:.0f}s for the startup menu flow to finish before asking the game "
                                               "for a position \u2014 pressing E into an open panel proves nothing{}",
                                               waited, got ? ", and a position arrived while waiting" : ""));
        }
        if (got) return true;
    } catch (const std::exception&) {
        corvel::quiet_error_here("startup", "wait for the startup menu flow before the position probe");
    }
    for (int i = 0; i < std::max(1, tries); ++i) {
        if (speech::query("e", PROBE_REPLY_PATTERN, 2.0)) return true;
        if (!current_map().empty()) return true;
        clock::sleep(0.4);
    }
    if (!current_map().empty()) return true;
    try {
        speak::speak(
            "Warning. I cannot read your position, so I cannot walk. Check that N V D A and the Vellmark add-on are "
            "running, and that the game announces your coordinates when you press E. Fix that, then start again.");
    } catch (const std::exception&) {
        corvel::quiet_error_here("startup", "speak the no-position warning");
    }
    logger::log("startup",
                "NO POSITION READ \u2014 the ';x;y;mapname' coordinate line never arrived, so navigation is blind (looks "
                "like it only walks one direction and stops). Check: NVDA running, the Vellmark add-on enabled, and "
                "pressing E in-game speaks your position.");
    return false;
}

namespace detail {

BlindState blind_state() {
    Blind& b = blind();
    std::lock_guard g(b.mu);
    return b.s;
}

void set_blind_state(const BlindState& s) {
    Blind& b = blind();
    std::lock_guard g(b.mu);
    b.s = s;
}

}  // namespace detail

// The streak of blind recoveries is the run's: a new run starts without one.
CORVEL_STATE_RESETS("navigation", [] { detail::set_blind_state({}); }, nullptr)

}  // namespace corvel::navigation
