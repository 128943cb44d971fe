#include "package/game_window.h"

#include <algorithm>

#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "logger/logger.h"
#include "package/options_check.h"
#include "package/run_control.h"
#include "window/window.h"

namespace corvel::package {

namespace {

std::string folded(std::string_view s) { return text::lower(text::strip(s)); }

// The class check's own reading of the panel class (not the settings' table).
std::string detected_archetype(const std::string& cls) {
    if (cls == "priest") return "healer";
    if (cls == "warrior" || cls == "orc" || cls == "assassin") return "melee";
    return "ranged";
}

void warn(const std::string& message, const std::string& spoken) {
    logger::log("class", message, {.also_speak = true, .speak_text = spoken});
}

void check_class(const std::string& cls) {
    const std::string detected = detected_archetype(cls);
    config::set("detected_class", cls);
    const std::string configured = character_type();
    // A chosen class alone does not count as configured here.
    const bool explicit_cfg = !text::strip(config::get("character_type", "")).empty() ||
                              config::get_bool("healer", false) || config::get_bool("enable_melee", false);
    if (explicit_cfg && configured != detected) {
        warn("the game says this character is a " + cls + " (" + detected + ") but the config is set up as " +
                 configured + " \u2014 keeping the config, but check it",
             "Warning: the game says " + cls + ", but the settings are for a " + configured + ".");
    } else if (!explicit_cfg && detected != "ranged") {
        config::set("character_type", detected);
        logger::log("class", "detected class " + cls + " \u2014 adopting the " + detected +
                                 " archetype (nothing was configured)");
    } else {
        logger::log("class", "class " + cls + " -> archetype " + detected + " (config agrees)");
    }
    try {
        const std::string chosen = norm_class(config::get("character_class", ""));
        if (!chosen.empty() && chosen != norm_class(cls))
            warn("the game panel says '" + cls + "' but the settings say '" + chosen +
                     "' \u2014 check 'My class' in the client",
                 "Warning: the game says " + cls + ", but your class setting says " + chosen + ".");
    } catch (const std::exception&) {
        quiet_error_here("class", "compare the class with the settings");
    }
}

// A special tag owned by other classes can never fire for this one.
void check_special_tags(const std::string& cls) {
    try {
        const std::string map_text = config::get("special_class_map", "");
        const SpecialClassTable table =
            text::strip(map_text).empty() ? special_classes() : parse_special_class_map(map_text);
        const std::string mine = norm_class(cls);
        for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
            const std::string slot = "attack_skill_" + std::to_string(n);
            const std::string tag = folded(config::get(slot + "_special", ""));
            if (tag.empty() || text::strip(config::get(slot + "_key", "")).empty()) continue;
            auto it = std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == tag; });
            if (it == table.end() || it->second.empty()) continue;
            const auto& owners = it->second;
            const bool owned = std::any_of(owners.begin(), owners.end(),
                                           [&](const std::string& o) { return norm_class(o) == mine; });
            if (owned) continue;
            std::string named = owners[0];
            if (owners.size() > 1) named += "/" + owners[1];
            const std::string num = std::to_string(n);
            warn("attack skill " + num + " is tagged '" + tag + "' \u2014 a " + named +
                     " skill \u2014 but this character is a " + cls +
                     ". The tag will never fire; check the settings (special_class_map overrides).",
                 "Warning: skill " + num + " is tagged " + tag + ", but this character is a " + cls + ".");
        }
    } catch (const std::exception&) {
        quiet_error_here("class", "check the special skill tags");
    }
}

}  // namespace

const SpecialClassTable& special_classes() {
    static const SpecialClassTable& t = *new SpecialClassTable{
        {"vengeance", {"ork", "orc"}},     {"suppress", {"warrior"}},          {"pyroblast", {"elf", "mage"}},
        {"leap gouge", {"assassin"}},      {"relentless slash", {"assassin"}},
    };
    return t;
}

SpecialClassTable parse_special_class_map(std::string_view map_text) {
    SpecialClassTable table;
    for (const std::string& entry : text::split(map_text, "|")) {
        const auto colon = entry.find(':');
        if (colon == std::string::npos) continue;
        const std::string tag = folded(std::string_view(entry).substr(0, colon));
        std::vector<std::string> classes;
        for (const std::string& c : text::split(std::string_view(entry).substr(colon + 1), ",")) {
            std::string cls = folded(c);
            if (!cls.empty()) classes.push_back(std::move(cls));
        }
        auto it = std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == tag; });
        if (it != table.end())
            it->second = std::move(classes);
        else
            table.emplace_back(tag, std::move(classes));
    }
    return table;
}

std::string norm_class(std::string_view name) {
    std::string n = folded(name);
    if (n == "orc") return "ork";
    if (n == "sorceror") return "sorcerer";
    return n;
}

std::string character_type() {
    const std::string chosen = norm_class(config::get("character_class", ""));
    for (const auto& [cls, archetype] : class_archetypes())
        if (cls == chosen) return archetype;
    const std::string typed = folded(config::get("character_type", ""));
    if (typed == "melee" || typed == "ranged" || typed == "healer") return typed;
    if (config::get_bool("healer", false)) return "healer";
    if (config::get_bool("enable_melee", false)) return "melee";
    return "ranged";
}

void open_game_window(bool check_attack_mode) {
    if (!window::focus_game(std::nullopt, 15, 1.0)) {
        if (window::find_game_window() == 0) throw RuntimeError(NO_GAME_WINDOW_MESSAGE);
        logger::log("corvel",
                    "the game window is open but Windows would not bring it to the front \u2014 something else "
                    "owns the foreground. Carrying on: the bot sends keys through the in-game agent and does not "
                    "need the game to be the active window.");
    }

    try {
        const CharInfo info = get_char_info();
        const std::string cls = folded(info.cls.value_or(""));
        if (!cls.empty()) {
            check_class(cls);
            check_special_tags(cls);
        }
    } catch (const std::exception& e) {
        logger::log("class", std::string("class detection skipped (") + e.what() + ")");
    }

    if (!check_attack_mode || !config::get_bool("verify_game_options", true)) return;
    // The options menu takes the game's focus for a while; the focus watchdog must not call it a loss.
    set_startup_focus_grace_until(clock::monotonic() + OPTIONS_GRACE_SEC);
    try {
        ensure_follow_attack_hotkey_mode();
    } catch (const std::exception& e) {
        logger::log("settings", std::string("F1 options check errored (continuing): ") + e.what());
    }
    window::focus_game(std::nullopt, 10, 0.25);
    set_startup_focus_grace_until(clock::monotonic() + OPTIONS_GRACE_AFTER_SEC);
}

}  // namespace corvel::package
