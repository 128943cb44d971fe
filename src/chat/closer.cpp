// The pop-up menu closer: one Escape for a window the game opened on its own, at most every 5 s.
#include <atomic>
#include <memory>
#include <mutex>

#include "actions/menu_flags.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/state_resets.h"
#include "chat/chat.h"
#include "keyboard/keyboard.h"
#include "speak/speak.h"
#include "speech/chat_marks.h"
#include "speech/dispatch.h"

namespace corvel::chat {

namespace {

constexpr double CLOSER_GAP = 5.0;
constexpr const char* POPUP_PATTERN =
    "^battle report$|^setting menu$|^gang announcement$|^announcement$|invites you to join|"
    "[Dd]o you want to accept it|[Aa]ccept to be friends";

struct CloserState {
    std::mutex m;  // leaf, except across speech's registry in the switches
    std::shared_ptr<const Regex> handler;
    std::atomic<double> last_esc{0.0};
};

CloserState& closer_state() {
    static CloserState& s = *new CloserState;  // the handler may still run during exit
    return s;
}

// On the push thread itself: the one handler that presses a key, so no later line is read before
// the window is gone.
void on_popup(const RegexMatch& m) {
    if (actions::suppress_auto_menu_close()) return;
    // The unanchored words typed by another player are chat, not a window: Escape with nothing open
    // would open the game menu over the farm.
    if (speech::said_by_player(m.string(), static_cast<std::size_t>(m.byte_span(0).first))) return;
    auto& s = closer_state();
    const double now = clock::monotonic();
    if (now - s.last_esc.load() < CLOSER_GAP) return;
    s.last_esc.store(now);
    speak::speak("Unexpected menu detected \u2014 pressing ESC");
    keyboard::keypress("esc");
    clock::sleep(0.3);
}

}  // namespace

void enable_auto_close_menus() {
    auto& s = closer_state();
    std::lock_guard g(s.m);
    if (s.handler) return;
    s.handler = speech::add_handler(POPUP_PATTERN, on_popup);
}

void disable_auto_close_menus() {
    auto& s = closer_state();
    std::lock_guard g(s.m);
    if (!s.handler) return;
    speech::remove_handler(*s.handler);
    s.handler.reset();
}

bool auto_close_menus_armed() {
    auto& s = closer_state();
    std::lock_guard g(s.m);
    return s.handler != nullptr;
}

double last_auto_menu_esc() { return closer_state().last_esc.load(); }
void set_last_auto_menu_esc(double t) { closer_state().last_esc.store(t); }

// The last Escape's time is the run's (its gap would swallow the next run's first popup); the closer
// itself stays armed from run to run, as the script left it, and only a fresh process has none.
CORVEL_STATE_RESETS("chat", [] { set_last_auto_menu_esc(0.0); }, disable_auto_close_menus)

}  // namespace corvel::chat
