#include "package/focus_watch.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "agentlink/agentlink.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "base/threads.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "package/pump.h"
#include "package/run_control.h"
#include "platform/platform.h"
#include "process/process.h"
#include "shared_state/abort_pump.h"
#include "shared_state/shared_state.h"
#include "stats/stats.h"
#include "window/window.h"

namespace corvel::package {

namespace {

constexpr const char* FOCUS_TAG = "focus";
constexpr double GRACE_UNFOCUSED_TOLERANCE = 3.0;
constexpr double LOCKED_LOG_EVERY = 900.0;
constexpr double LOCKED_STEP = 2.0;
constexpr const char* NO_GAME_SPOKEN = "The game is not running. Start the game and log in; I go on when it is there.";

// The missing game was said in this absence of it.
std::atomic<bool>& no_game_said() {
    static std::atomic<bool>& said = *new std::atomic<bool>(false);
    return said;
}
void reset_no_game_said() { no_game_said().store(false); }

struct Tone {
    unsigned frequency, duration_ms;
};
constexpr Tone ALARM_TONES[] = {{1200, 180}, {900, 180}, {1200, 180}, {700, 260}};

std::string minutes_of(double seconds) { return std::to_string(static_cast<long long>(std::floor(seconds / 60.0))); }

void focus_say(const std::string& message, const std::string& short_text) {
    logger::log(FOCUS_TAG, message, {.also_speak = true, .speak_text = short_text});
}

// The start-up grace after the game window was opened: true when the caller is let through.
bool within_startup_grace(double now) {
    if (now >= startup_focus_grace_until()) {
        set_grace_unfocused_since(0.0);
        return false;
    }
    if (window::is_game_focused()) {
        set_grace_unfocused_since(0.0);
        return true;
    }
    if (grace_unfocused_since() == 0.0) set_grace_unfocused_since(now);
    return now - grace_unfocused_since() < GRACE_UNFOCUSED_TOLERANCE;
}

// Claims one of the pause's shared timers (last re-focus or last alert) when more than a retry gap
// has passed since it.
bool claim_due(double FocusState::*last, double now) {
    std::lock_guard g(focus_lock());
    FocusState& f = focus_state_locked();
    if (now - f.*last <= FOCUS_RETRY_EVERY) return false;
    f.*last = now;
    return true;
}

// One re-focus attempt of a long pause; true when the game has the focus again.
bool try_refocus(double paused_for) {
    guarded([] { window::close_screen_reader_dialogs(); });
    guarded([] {
        const std::vector<std::string> nags = window::close_system_nag_dialogs();
        if (!nags.empty())
            logger::log(FOCUS_TAG, "closed a Windows pop-up that was holding the foreground: " +
                                 text::repr(text::cp_slice(nags.front(), 0, 60)));
    });
    guarded([] { window::focus_game(std::nullopt, 2, 0.2); });
    pump::sleep(0.3);
    if (window::is_game_focused()) {
        logger::log(FOCUS_TAG, "auto-refocus SUCCEEDED after " + minutes_of(paused_for) + " min unfocused \u2014 resuming.");
        return true;
    }
    std::string in_the_way = "unknown";
    guarded([&in_the_way] { in_the_way = window::describe_foreground(); });
    logger::log(FOCUS_TAG, "auto-refocus FAILED \u2014 the game window did not come to the foreground. In the way: " +
                         in_the_way + ". Retrying in " + std::to_string(static_cast<long long>(FOCUS_RETRY_EVERY)) +
                         "s.");
    return false;
}

void nag_or_alarm(double paused_for) {
    const std::string minutes = minutes_of(paused_for);
    if (paused_for >= FOCUS_ALARM_AFTER) {
        alarm_beep();
        focus_say("ALARM \u2014 game has been unfocusable for " + minutes +
                " min; the bot cannot farm. Check the game (lock screen / stuck login / minimised).",
            "Alarm. The bot has been stuck for " + minutes + " minutes and cannot reach the game. Please check it.");
    } else {
        focus_say("STILL PAUSED \u2014 game unfocused for " + minutes + " min; focus the game window.",
            "Warning. The bot has been paused for " + minutes + " minutes. Please focus the game window.");
    }
}

// Holds the caller while the game is unfocused; false when background mode ended the pause instead.
bool hold_until_focused() {
    while (!window::is_game_focused()) {
        pump::abort_test();
        if (background_mode()) {
            announce_resume_once("bg", "Activated while bot was paused - resuming.", "Bot resumed.");
            {
                std::lock_guard g(focus_lock());
                focus_state_locked().pause_started = 0.0;
            }
            note_paused(false);
            return false;
        }
        announce_pause_once(FOCUS_TAG, "Game lost focus - bot paused.", "Bot paused.");
        guarded([] {
            const std::vector<std::string> held = keyboard::release_all();
            if (!held.empty())
                logger::log(FOCUS_TAG, "released keys still held when the pause started: " + text::join(held, ", "));
        });
        note_paused(true);
        const double now = clock::monotonic();
        double started;
        {
            std::lock_guard g(focus_lock());
            started = focus_state_locked().pause_started;
        }
        const double paused_for = started != 0.0 ? now - started : 0.0;

        // A locked machine is not broken: wait it out quietly, no re-focus, no nag, no alarm.
        bool locked = false;
        guarded([&locked] {
            if (window::session_locked()) {
                locked = true;
                log_locked_once();
                guarded([] { stats::note_locked(true); });
                pump::sleep(LOCKED_STEP);
            } else {
                guarded([] { stats::note_locked(false); });
            }
        });
        if (locked) continue;

        if (paused_for > FOCUS_NAG_AFTER) {
            if (claim_due(&FocusState::last_refocus, now) && try_refocus(paused_for)) continue;
            if (claim_due(&FocusState::last_alert, now)) nag_or_alarm(paused_for);
        }
        pump::sleep(PAUSE_TICK_SEC);
    }
    return true;
}

// The game's window and process both gone: the game has not lost the focus, it has closed.
bool game_not_there() {
    bool gone = false;
    guarded([&gone] { gone = !window::game_process_alive(); });
    return gone;
}

// Waits quietly for the process watcher, which says the game has closed and stands the run down
// for it; true once it has (or the game is back), false when it has not within a tick and then some.
bool left_to_the_watcher() {
    const double until = clock::monotonic() + 3.0 * process::watch_tick_seconds();
    while (!process::is_recovering()) {
        if (clock::monotonic() >= until) return false;
        pump::abort_test();
        pump::sleep(PAUSE_TICK_SEC);
        if (!game_not_there()) return true;
    }
    pump::sleep(PAUSE_TICK_SEC);  // paces the callers while the run stands down
    return true;
}

// No game at all (no window, no process, and no relaunch under way): nothing has lost the focus, and a
// key pressed now would go into whatever window the user has in front. Said once an absence; the caller
// waits quietly for the game's window, and goes on the moment it is there.
void wait_for_the_game() {
    if (!no_game_said().exchange(true))
        logger::log(FOCUS_TAG,
                    "the game is not running \u2014 there is no game window, so nothing is pressed until there is. "
                    "Start the game and log in; the bot goes on by itself.",
                    {.also_speak = true, .speak_text = NO_GAME_SPOKEN});
    guarded([] {
        const std::vector<std::string> held = keyboard::release_all();
        if (!held.empty()) logger::log(FOCUS_TAG, "released keys still held: " + text::join(held, ", "));
    });
    note_paused(true);
    struct Unpause {
        ~Unpause() { note_paused(false); }
    } unpause;
    while (game_not_there()) {
        pump::abort_test();
        if (background_mode() || process::is_recovering()) return;
        pump::sleep(PAUSE_TICK_SEC);
    }
    if (no_game_said().exchange(false)) logger::log(FOCUS_TAG, "the game's window is there \u2014 going on");
}

}  // namespace

CORVEL_STATE_RESETS("package", reset_no_game_said, nullptr)

bool input_is_in_process() {
    try {
        return agentlink::is_attached();
    } catch (const std::exception&) {  // a link that cannot say is not attached: the answer, not a fault
        return false;
    }
}

void log_locked_once() {
    const double now = clock::monotonic();
    if (now - locked_logged_at() < LOCKED_LOG_EVERY) return;
    logger::log(FOCUS_TAG,
                "the computer is LOCKED \u2014 the bot cannot focus the game until you unlock it. Waiting quietly; "
                "farming resumes by itself once you are back.");
    set_locked_logged_at(now);
}

void alarm_beep() {
    quietly(FOCUS_TAG, "start the alarm thread", [] {
        threads::start_daemon("corvel-focus-alarm", [] {
            quietly(FOCUS_TAG, "sound the alarm", [] {
                for (const Tone& t : ALARM_TONES) platform::get().beep(t.frequency, t.duration_ms);
            });
        });
    });
}

void focus_stage() {
    if (background_mode()) return;
    if (within_startup_grace(clock::monotonic())) return;
    if (window::is_game_focused() || input_is_in_process()) return;
    if (game_not_there() && left_to_the_watcher()) return;
    if (game_not_there()) {
        wait_for_the_game();
        return;
    }
    // A relaunch or an in-place login has the game, or has just given it back: a new client's window that
    // opened behind another one is the recovery's to bring forward, not a focus the user took away.
    if (shared_state::login_in_progress.is_set() || process::relaunch_stand_down()) {
        guarded([] { window::focus_game(std::nullopt, 3, 0.2); });
        pump::sleep(0.2);
        return;
    }
    if (!shared_state::suppress_focus_pause.is_set()) {  // a menu or NPC flow asked the watchdog to stand down
        pump::sleep(0.3);
        if (window::is_game_focused()) return;
        window::focus_game(std::nullopt, 3, 0.2);
        pump::sleep(0.2);
        return;
    }
    {
        std::lock_guard g(focus_lock());
        FocusState& f = focus_state_locked();
        if (f.pause_started == 0.0) f = FocusState{clock::monotonic(), 0.0, 0.0};
    }
    shared_state::let_go_before_holding();  // keys held into another window walk the character blind
    if (!hold_until_focused()) return;
    {
        std::lock_guard g(focus_lock());
        focus_state_locked() = FocusState{};
    }
    note_paused(false);
    announce_resume_once(FOCUS_TAG, "Game focused - bot resumed.", "Bot resumed.");
}

}  // namespace corvel::package
