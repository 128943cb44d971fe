#pragma once
// The background hotkeys: five system-wide key combinations watched on corvel-bg-hotkey, each acting
// once per press (the poll that first finds every key of it down). Where the platform can wait for a
// key to change the listener sleeps until one does; elsewhere it polls every BG_HOTKEY_POLL_SEC.
//
// The texts are parsed and shown by keyboard/hotkey.h.
//
//   package::start_bg_hotkey_listener();    // start() does this; ends once abort_flag is set
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/threads.h"

namespace corvel::package {

inline constexpr double BG_HOTKEY_POLL_SEC = 0.05;
// The longest one wait for a key change lasts where the platform can wait: a stop ends it at once, so
// this only bounds how long a lost answer can keep the listener from looking again.
inline constexpr double BG_HOTKEY_WAIT_SEC = 10.0;

// What each combination does on its press edge.
struct HotkeyActions {
    std::function<void()> background;  // says that background mode is always on
    std::function<void()> mute;
    std::function<void()> stop;
    std::function<void()> pause;
    std::function<void()> status;
};
HotkeyActions default_hotkey_actions();

// The listener body: reads the five settings, polls until abort_flag is set. Runs on the calling
// thread (start_bg_hotkey_listener runs it on corvel-bg-hotkey).
void run_bg_hotkey_listener(const HotkeyActions& actions);

// Starts corvel-bg-hotkey unless the one started last is still alive.
void start_bg_hotkey_listener();
// The thread started last (nullptr before the first start).
std::shared_ptr<threads::Thread> bg_hotkey_thread();

}  // namespace corvel::package
