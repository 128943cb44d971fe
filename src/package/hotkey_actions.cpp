#include "package/hotkey_actions.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "agentlink/agentlink.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "config/config.h"
#include "health/health.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "navigation/position.h"
#include "package/pump.h"
#include "package/run_control.h"
#include "speak/speak.h"
#include "speech/filter.h"
#include "stats/stats.h"

namespace corvel::package {

namespace {

struct HotkeyActionsState {
    std::mutex m;
    std::shared_ptr<const ArgvProvider> argv;
};
HotkeyActionsState& hotkey_actions_state() {
    // state kept: the binding's argument reader, set once at import
    static HotkeyActionsState& s = *new HotkeyActionsState;  // never destroyed: the check-in may run on a late thread
    return s;
}

// One field of the status line; an error only leaves the field out.
template <class Fn>
void add_field(std::vector<std::string>& fields, Fn&& fn) {
    try {
        std::string p = fn();
        if (!p.empty()) fields.push_back(std::move(p));
    } catch (const std::exception&) {
        quiet_error_here("bg", "read a status field");
    }
}

}  // namespace

void hotkey_stop() {
    speak::speak("Stopping the bot.");
    logger::log("bg", "stop hotkey pressed \u2014 stopping the run");
    stop();
}

void hotkey_pause() {
    const bool paused = pump::user_paused();
    const std::string value = paused ? "False" : "True";
    config::set("game_paused", value);
    // Pausing says nothing here: the pump announces the pause when it next runs.
    if (paused) speak::speak("Resuming.");
    logger::log("bg", "pause hotkey pressed \u2014 game_paused=" + value);
}

std::string status_line() {
    std::vector<std::string> fields;
    add_field(fields, [] {
        const auto k = stats::kills();
        return k ? std::to_string(*k) + " kills" : std::string();
    });
    add_field(fields, [] {
        const std::string map = navigation::current_map();
        return map.empty() ? map : "on " + map;
    });
    add_field(fields, [] { return "health " + std::to_string(health::hp_current()); });
    fields.push_back(pump::user_paused() ? "paused" : "running");
    fields.push_back(background_mode() ? "background" : "foreground");
    std::string line;
    for (const auto& p : fields) line += (line.empty() ? "" : ", ") + p;
    return line;
}

void hotkey_status() {
    std::string summary;
    try {
        summary = stats::speak_summary();
    } catch (const std::exception&) {
        quiet_error_here("bg", "read the statistics summary");
        summary.clear();
    }
    speak::speak(summary.empty() ? status_line() : summary);
}

void toggle_game_speech() {
    try {
        const bool muted = speech::is_muted();
        if (speech::set_muted(!muted)) {
            speak::speak(muted ? "Game speech on." : "Game speech muted.");
        } else {
            speak::speak("Could not change the game speech. Is the game running?");
        }
    } catch (const std::exception&) {
        const ErrorDescription d = describe_current();
        guarded([&] { logger::log("speech", "mute toggle failed: " + d.kind + "('" + d.message + "')"); });
    }
}

void toggle_background_mode() {
    if (background_mode()) return;
    if (!agentlink::is_attached()) {
        try {
            agentlink::start();
        } catch (const std::exception&) {
            // An agent that cannot be reached is reported just below.
        }
    }
    if (agentlink::is_attached()) {
        guarded([] { agentlink::rpc_activate(); });
    } else {
        const auto [host, port] = agentlink::endpoint();
        logger::log("bg",
                    "WARNING: background mode needs the in-game agent and it is not answering on " + host + ":" +
                        std::to_string(port) + ". Keystrokes will go nowhere until it does. " +
                        agentlink::AGENT_CHECK_HINT,
                    {.also_speak = true, .speak_text = "Background mode failed to start. The game agent is not answering."});
    }
    // On all the same: with no agent the keys go nowhere rather than to whatever window is in front.
    set_background_mode(true);
    keyboard::set_background_mode(true);
    config::set("background_mode", std::string("True"));
    logger::log("bg", "ENABLED - you can switch windows freely.",
                {.also_speak = true, .speak_text = "Background mode enabled."});
}

std::string script_name_hint() {
    try {
        std::shared_ptr<const ArgvProvider> provider;
        {
            std::lock_guard g(hotkey_actions_state().m);
            provider = hotkey_actions_state().argv;
        }
        if (!provider || !*provider) return {};
        const std::vector<std::string> args = (*provider)();
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a.size() < 3 || a.compare(a.size() - 3, 3, ".py") != 0) continue;
            const auto cut = a.find_last_of("/\\");
            return cut == std::string::npos ? a : a.substr(cut + 1);
        }
    } catch (const std::exception&) {
        // only a hint for the check-in: none is a fine answer
    }
    return {};
}

void set_argv_provider(ArgvProvider provider) {
    std::lock_guard g(hotkey_actions_state().m);
    hotkey_actions_state().argv = provider ? std::make_shared<const ArgvProvider>(std::move(provider)) : nullptr;
}

}  // namespace corvel::package
