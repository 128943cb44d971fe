#include "package/hotkeys.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "keyboard/hotkey.h"
#include "logger/logger.h"
#include "package/hotkey_actions.h"
#include "package/pump.h"
#include "package/run_control.h"
#include "platform/platform.h"

namespace corvel::package {

namespace {

struct HotkeysState {
    std::mutex m;
    std::shared_ptr<threads::Thread> thread;
};
HotkeysState& hotkeys_state() {
    // state kept: the one listener thread's handle: the listener runs once per process
    static HotkeysState& s = *new HotkeysState;  // never destroyed: the listener may outlive static destruction
    return s;
}

// The keys down at one poll: every watched key is asked in one call, which on the stand-in desktop is
// one round trip instead of one per key. Between two polls the listener rests: where the platform can
// wait for a key to change, it waits for that (a stop wakes it), and the next poll is the wait's answer;
// elsewhere it sleeps the poll period.
class KeysDown {
public:
    explicit KeysDown(std::vector<int> watched) : watched_(std::move(watched)) {
        std::sort(watched_.begin(), watched_.end());
        watched_.erase(std::unique(watched_.begin(), watched_.end()), watched_.end());
    }
    void poll() {
        if (waited_) {
            states_ = std::move(*waited_);
            waited_.reset();
        } else {
            states_ = platform::get().async_key_states(watched_);
        }
        states_.resize(watched_.size(), 0);
        down_.assign(watched_.size(), false);
        for (std::size_t i = 0; i < down_.size(); ++i) down_[i] = (static_cast<std::uint16_t>(states_[i]) & 0x8000u) != 0;
    }
    void rest() {
        waited_ = platform::get().wait_key_states(watched_, states_, BG_HOTKEY_WAIT_SEC);
        if (!waited_) pump::sleep(BG_HOTKEY_POLL_SEC);  // no wait here, or it broke off: one poll period
    }
    bool combo_down(const std::vector<int>& combo) const {
        for (int vk : combo) {
            auto it = std::lower_bound(watched_.begin(), watched_.end(), vk);
            if (it == watched_.end() || *it != vk || !down_[static_cast<std::size_t>(it - watched_.begin())])
                return false;
        }
        return true;
    }

private:
    std::vector<int> watched_;  // ascending, each code once
    std::vector<std::int16_t> states_;  // the last poll's answer, one per watched code
    std::vector<bool> down_;
    std::optional<std::vector<std::int16_t>> waited_;  // a wait's answer, the next poll's
};

std::string failure_text(const ErrorDescription& d) { return d.kind + "('" + d.message + "')"; }

struct ActionEntry {
    std::vector<int> combo;
    bool pressed = false;
    std::function<void()> action;
    std::string display;
    std::string label;
};

}  // namespace

HotkeyActions default_hotkey_actions() {
    HotkeyActions a;
    a.background = [] {
        logger::log("bg", "background mode is always on now \u2014 there is no other mode",
                    {.also_speak = true, .speak_text = "Background mode is always on."});
    };
    a.mute = &toggle_game_speech;
    a.stop = &hotkey_stop;
    a.pause = &hotkey_pause;
    a.status = &hotkey_status;
    return a;
}

void run_bg_hotkey_listener(const HotkeyActions& actions) {
    // Background-mode key: a bad setting is reported and the default used.
    std::string bg_text = config::get("bg_hotkey", "ctrl+f12");
    std::vector<int> bg_combo;
    try {
        bg_combo = keyboard::parse_hotkey(bg_text);
    } catch (const ValueError& e) {
        logger::log("bg", "Invalid bg_hotkey '" + bg_text + "': " + e.what() + ". Falling back to ctrl+f12.");
        bg_text = "ctrl+f12";
        bg_combo = keyboard::parse_hotkey(bg_text);
    }
    const std::string bg_display = keyboard::hotkey_display(bg_text);
    bool bg_pressed = false;

    // The mute, stop, pause and status keys: a value the bot cannot read means the setting's default,
    // said once at the start as the settings check says it, so the stop key, a blind user's only way to
    // end the run from any window, is never lost.
    const std::string mute_text = config::get_hotkey("mute_hotkey");
    const std::vector<int> mute_combo = keyboard::parse_hotkey(mute_text);
    const std::string mute_display = keyboard::hotkey_display(mute_text);
    bool mute_pressed = false;

    struct Row {
        const char* setting;
        const std::function<void()>* action;
        const char* label;
    };
    const Row rows[] = {
        {"stop_hotkey", &actions.stop, "stop the bot"},
        {"pause_hotkey", &actions.pause, "pause / resume"},
        {"status_hotkey", &actions.status, "say the status"},
    };
    std::vector<ActionEntry> entries;
    for (const Row& row : rows) {
        const std::string value = config::get_hotkey(row.setting);
        ActionEntry e;
        e.combo = keyboard::parse_hotkey(value);
        e.action = *row.action;
        e.display = keyboard::hotkey_display(value);
        e.label = row.label;
        entries.push_back(std::move(e));
    }

    std::string line = "Hotkey listener active: " + bg_display + " (background mode), " + mute_display +
                       " (mute the game), ";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) line += ", ";
        line += entries[i].display + " (" + entries[i].label + ")";
    }
    line += ".";
    logger::log("bg", line, {.also_speak = true, .speak_text = "Background mode hotkey ready: " + bg_display + "."});

    std::vector<int> watched = bg_combo;
    watched.insert(watched.end(), mute_combo.begin(), mute_combo.end());
    for (const ActionEntry& e : entries) watched.insert(watched.end(), e.combo.begin(), e.combo.end());
    KeysDown keys(std::move(watched));

    while (!abort_flag()) {
        keys.poll();
        if (keys.combo_down(bg_combo)) {
            if (!bg_pressed) {
                bg_pressed = true;
                if (actions.background) actions.background();
            }
        } else {
            bg_pressed = false;
        }

        if (keys.combo_down(mute_combo)) {
            if (!mute_pressed) {
                mute_pressed = true;
                if (actions.mute) actions.mute();
            }
        } else {
            mute_pressed = false;
        }

        for (ActionEntry& e : entries) {
            if (!keys.combo_down(e.combo)) {
                e.pressed = false;
                continue;
            }
            if (e.pressed) continue;
            e.pressed = true;
            try {
                if (e.action) e.action();
            } catch (const ScriptExit&) {
                throw;
            } catch (...) {
                logger::log("bg", "hotkey action failed: " + failure_text(describe_current()));
            }
        }

        keys.rest();
    }
    logger::log("bg", "Hotkey listener stopped.");
}

void start_bg_hotkey_listener() {
    HotkeysState& s = hotkeys_state();
    std::lock_guard g(s.m);
    if (s.thread && s.thread->is_alive()) return;
    s.thread = threads::start_daemon("corvel-bg-hotkey", [] { run_bg_hotkey_listener(default_hotkey_actions()); });
}

std::shared_ptr<threads::Thread> bg_hotkey_thread() {
    std::lock_guard g(hotkeys_state().m);
    return hotkeys_state().thread;
}

}  // namespace corvel::package
