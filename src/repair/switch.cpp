// The repair switch and the damage warning.
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/text.h"
#include "combat/hooks.h"
#include "config/config.h"
#include "logger/logger.h"
#include "repair/broken.h"
#include "repair/repair.h"
#include "repair/worker.h"
#include "shared_state/abort_pump.h"
#include "speak/speak.h"
#include "speech/chat_marks.h"
#include "speech/dispatch.h"

namespace corvel::repair {

namespace {

struct SwitchState {
    // Held across speech's registry (leaf locks), so two switches never leave two damage handlers.
    std::mutex m;
    std::shared_ptr<const Regex> damage_handler;
};

SwitchState& switch_state() {
    // state reset in: reset.cpp
    static SwitchState& s = *new SwitchState;  // never destroyed: the push thread may read it at exit
    return s;
}

const Regex& not_item_name() {
    static const Regex& re = *new Regex(
        R"(about to damage|\d+\s*Yard|\d+\s*HP|^all$|^own side$|^enemies$|^NPCs$|^all mode$|^team mode$|)"
        R"(^gang mode$|^Moral Mode$|^pacifist|overweight|^You were killed|^edge$|^Wall$|^load \d+/\d+$)",
        Regex::IGNORECASE);
    return re;
}

void switch_log(const std::string& message, const logger::Speak& speak = {}) { logger::log("repair", message, speak); }

std::shared_ptr<const AliasTable> read_aliases() {
    AliasTable table = default_aliases();
    for (const std::string& entry : config::get_list("item_aliases")) {
        const auto colon = entry.find(':');
        if (colon == std::string::npos) continue;
        const std::string word = text::lower(text::strip(entry.substr(0, colon)));
        const std::string alias = text::lower(text::strip(entry.substr(colon + 1)));
        if (word.empty() || alias.empty()) continue;
        bool replaced = false;
        for (Alias& a : table)
            if (a.word == word) {
                a = make_alias(word, alias);  // keeps its place, as a map assignment does
                replaced = true;
            }
        if (!replaced) table.push_back(make_alias(word, alias));
    }
    return std::make_shared<const AliasTable>(std::move(table));
}

std::shared_ptr<const IgnoreList> read_ignore_items() {
    IgnoreList list;
    for (const std::string& entry : config::get_list("ignore_items")) {
        std::string frag = text::lower(text::strip(entry));
        if (!frag.empty()) list.push_back(std::move(frag));
    }
    return std::make_shared<const IgnoreList>(std::move(list));
}

std::string name_from_recent_lines() {
    const std::vector<std::string> lines = speech::recent_speech(NAME_LOOKBACK);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (looks_like_item_name(*it)) return text::strip(*it);
    return {};
}

void start_repair_run(const std::string& repair_key, long long mode, const std::string& name) {
    repair_running().set();
    try {
        start_repair_thread_hook()(REPAIR_THREAD, [repair_key, mode, name] { do_repair_hook()(repair_key, mode, name); });
    } catch (...) {
        // A run that never started must not hold every later warning and the chat features back.
        repair_running().clear();
        throw;
    }
}

}  // namespace

CORVEL_HOOK(note_repair_hook, void(), [] {})
CORVEL_HOOK(start_repair_thread_hook, std::shared_ptr<threads::Thread>(std::string, std::function<void()>),
            [](std::string name, std::function<void()> body) {
                return threads::start_daemon(std::move(name), std::move(body));
            })

bool looks_like_item_name(std::string_view line) {
    if (line.empty() || text::cp_length(line) > ITEM_NAME_MAX) return false;
    if (line.find(';') != std::string_view::npos) return false;
    return !not_item_name().search(line);
}

void on_damage(const RegexMatch& match, const std::string& repair_key) {
    if (!repair_enabled() || repair_running().is_set()) return;
    // A player who types the warning into chat starts nothing, and above all does not end the run.
    if (speech::said_by_player(match.string(), static_cast<std::size_t>(match.byte_span(0).first))) return;
    const long long mode = repair_mode();
    if (mode == 0) {
        speak::speak("Equipment about to damage - closing bot");
        shared_state::stop_run();
        return;
    }
    if (mode != 1 && mode != 2) return;

    std::string name = match.group_count() >= 1 ? text::strip(match.group(1)) : std::string();
    if (name.empty()) name = name_from_recent_lines();
    const std::string norm = norm_repair_name(name);
    if (is_ignored(text::lower(name), norm)) return;
    if (repair_should_skip(norm)) return;

    guarded([] { note_repair_hook()(); });
    switch_log("damage event - item=" + text::repr(name) + " mode=" + std::to_string(mode),
               {.also_speak = true, .speak_text = name.empty() ? "Repairing equipment." : "Repairing " + name + "."});
    start_repair_run(repair_key, mode, name);
}

void enable_repair(long long mode) {
    if (mode < 0) {
        disable_repair();
        return;
    }
    set_repair_enabled(true);
    set_repair_mode(mode);
    publish_aliases(read_aliases());
    publish_ignore_items(read_ignore_items());

    SwitchState& s = switch_state();
    std::unique_lock g(s.m);
    if (s.damage_handler) {
        speech::remove_handler(*s.damage_handler);
        s.damage_handler.reset();
    }
    const std::string repair_key = text::strip(config::get("repair_key", "6"));
    if ((mode == 1 || mode == 2) && repair_key.empty()) {
        set_repair_enabled(false);
        g.unlock();
        switch_log("repair_key setting is empty \u2014 repair disabled",
                   {.also_speak = true,
                    .speak_text = "The repair_key setting is not set, so repair is off."});
        return;
    }
    s.damage_handler =
        speech::add_handler(DAMAGE_PATTERN, [repair_key](const RegexMatch& m) { on_damage(m, repair_key); });
    g.unlock();
    arm_broken_handler(repair_key);
}

void disable_repair() {
    set_repair_enabled(false);
    {
        SwitchState& s = switch_state();
        std::lock_guard g(s.m);
        if (s.damage_handler) {
            speech::remove_handler(*s.damage_handler);
            s.damage_handler.reset();
        }
    }
    disarm_broken_handler();
}

std::shared_ptr<const Regex> damage_handler() {
    std::lock_guard g(switch_state().m);
    return switch_state().damage_handler;
}

}  // namespace corvel::repair
