#include "package/hotkeys.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "base/errors.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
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

// Split on "+", trim each part, drop the empty ones.
std::vector<std::string> hotkey_parts(std::string_view hotkey) {
    std::vector<std::string> parts;
    for (const auto& raw : text::split(hotkey, "+")) {
        std::string p = text::strip(raw);
        if (!p.empty()) parts.push_back(std::move(p));
    }
    return parts;
}

std::optional<int> modifier_vk(std::string_view name) {
    for (const auto& [k, v] : bg_hotkey_vk())
        if (k == name) return v;
    return std::nullopt;
}

std::optional<std::string> modifier_display(std::string_view name) {
    for (const auto& [k, v] : bg_hotkey_display())
        if (k == name) return v;
    return std::nullopt;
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

std::string hotkey_display(std::string_view hotkey) {
    std::string out;
    for (const auto& p : hotkey_parts(hotkey)) {
        if (!out.empty()) out += '+';
        auto shown = modifier_display(text::lower(p));
        out += shown ? *shown : text::upper(p);
    }
    return out;
}

std::vector<int> parse_bg_hotkey(std::string_view hotkey) {
    std::vector<int> combo;
    const auto parts = hotkey_parts(hotkey);
    if (parts.empty()) throw ValueError("hotkey is empty");
    for (const auto& raw : parts) {
        const std::string p = text::lower(raw);
        // The modifier table first: "ctrl" is either Ctrl here, not the left one of the key table.
        if (auto vk = modifier_vk(p)) {
            combo.push_back(*vk);
        } else if (auto code = keyboard::vk_lookup(p)) {
            combo.push_back(*code);
        } else {
            throw ValueError("unknown key '" + p + "'");
        }
    }
    return combo;
}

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
        bg_combo = parse_bg_hotkey(bg_text);
    } catch (const ValueError& e) {
        logger::log("bg", "Invalid bg_hotkey '" + bg_text + "': " + e.what() + ". Falling back to ctrl+f12.");
        bg_text = "ctrl+f12";
        bg_combo = parse_bg_hotkey(bg_text);
    }
    const std::string bg_display = hotkey_display(bg_text);
    bool bg_pressed = false;

    // Mute key: a bad setting silently means the default.
    std::vector<int> mute_combo;
    std::string mute_text = config::get("mute_hotkey", "ctrl+f11");
    try {
        mute_combo = parse_bg_hotkey(mute_text);
    } catch (const ValueError&) {  // silent by design: the default is used, and the ready line names it
        mute_text = "ctrl+f11";
        mute_combo = parse_bg_hotkey(mute_text);
    }
    const std::string mute_display = hotkey_display(mute_text);
    bool mute_pressed = false;

    // A stop, pause or status key the bot cannot read falls back to its default and the user hears
    // which key does the job: the stop key is a blind user's only way to end the run from any window.
    struct Row {
        const char* setting;
        const char* fallback;
        const std::function<void()>* action;
        const char* label;
        const char* does;  // what the key does, as the fallback line says it
    };
    const Row rows[] = {
        {"stop_hotkey", "ctrl+f10", &actions.stop, "stop the bot", "stops the bot"},
        {"pause_hotkey", "ctrl+f9", &actions.pause, "pause / resume", "pauses and resumes the bot"},
        {"status_hotkey", "ctrl+f8", &actions.status, "say the status", "says the status"},
    };
    std::vector<ActionEntry> entries;
    for (const Row& row : rows) {
        std::string value = config::get(row.setting, row.fallback);
        if (value.empty()) value = row.fallback;
        std::vector<int> combo;
        try {
            combo = parse_bg_hotkey(value);
        } catch (const ScriptExit&) {
            throw;
        } catch (...) {
            const ErrorDescription d = describe_current();
            const std::string fallback_display = hotkey_display(row.fallback);
            logger::log("bg",
                        std::string("Invalid ") + row.setting + " '" + value + "': " + d.message +
                            ". Falling back to " + row.fallback + ".",
                        {.also_speak = true,
                         .speak_text = std::string(row.setting) + " " + value + " is not a key I can read; " +
                                       fallback_display + " " + row.does + "."});
            value = row.fallback;
            combo = parse_bg_hotkey(value);
        }
        ActionEntry e;
        e.combo = std::move(combo);
        e.action = *row.action;
        e.display = hotkey_display(value);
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
