// Casting: at most one ready slot per call on its own skill bar, the healer's continuous heal, and
// the held press that a channelled skill needs to complete.
#include <algorithm>
#include <exception>
#include <string>

#include "base/clock.h"
#include "base/interrupt.h"
#include "base/text.h"
#include "buffs/state.h"
#include "combat/flags.h"
#include "combat/skills.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/shared_state.h"

namespace corvel::buffs {

namespace {

void log_quietly(const std::string& message) {
    try {
        logger::log("buff", message);
    } catch (const std::exception&) {
        // The cast has happened; a line that could not be written changes nothing about it.
    }
}

bool is_healer() {
    return text::lower(text::strip(config::get("character_type", ""))) == "healer" || config::get_bool("healer", false);
}

void hold_for(double seconds) {
    for (double left = seconds; left > 0; left -= interrupt::SLICE) {
        clock::sleep(std::min(interrupt::SLICE, left));
        interrupt::check();
    }
}

}  // namespace

bool maybe_use(bool in_combat) {
    if (shared_state::pause_background.is_set()) return false;
    if (!combat::attack_enabled()) return false;
    const double now = clock::monotonic();
    Skills skills = configured_skills();
    if (in_combat)
        skills.erase(std::remove_if(skills.begin(), skills.end(), [](const BuffSkill& s) { return !s.use_during_fights; }),
                     skills.end());
    for (const auto& skill : skills) {
        if (!turn_allowed(skill, skills)) continue;
        if (!conditional_turn_allowed(skill, skills, now)) continue;
        if (!is_ready(skill, now, skills)) continue;
        keyboard::keypress(ensure_tab_for(skill.key));
        const double used_at = clock::monotonic();
        mark_used(skill, skills, used_at);
        mark_conditional_used(skill, skills, used_at);
        detail::clear_t_cache();  // the press spent rage or combos: the next reading asks the game
        log_quietly("used buff skill " + std::to_string(skill.id) + " (" + skill.condition +
                    " >= " + text::format_g(skill.requirement) + ")");
        return true;
    }
    return false;
}

bool maybe_continuous_heal(bool in_combat) {
    if (!is_healer()) return false;
    if (shared_state::pause_background.is_set()) return false;
    if (!combat::attack_enabled()) return false;
    const std::string key = text::lower(text::strip(config::get("continuous_heal_key", "")));
    const double interval = std::max(0.0, config::get_float("continuous_heal_interval", 0.0));
    if (key.empty() || interval == 0.0) return false;
    if (in_combat && !config::get_bool("continuous_heal_use_during_fights", false)) return false;
    const double now = clock::monotonic();
    const double kill = combat::last_kill_time();
    const bool kill_due = kill > 0 && kill != detail::cont_heal_last_kill_seen();
    if (!kill_due && now - detail::cont_heal_last_used() < interval) return false;
    held_cast(key, config::get_float("continuous_heal_hold_seconds", 0.35));
    detail::set_cont_heal(clock::monotonic(), kill > 0 ? kill : detail::cont_heal_last_kill_seen());
    log_quietly(std::string("continuous heal cast") + (in_combat ? " (replacing a combat swing)" : "") +
                (kill_due ? " \u2014 fresh kill" : ""));
    return true;
}

void held_cast(std::string_view key, double hold_s) {
    const std::string bare = ensure_tab_for(key);
    const double hold = std::max(0.1, hold_s);
    const auto plus = bare.find('+');
    const std::string mod = plus == std::string::npos ? "" : bare.substr(0, plus);
    const std::string main = plus == std::string::npos ? bare : bare.substr(plus + 1);
    // What went down must come up on every way out, or a held key would spoil every later press.
    bool mod_down = false, key_down = false;
    auto let_go = [&] {
        if (key_down) {
            key_down = false;
            keyboard::keyup(main);
        }
        if (mod_down) {
            mod_down = false;
            keyboard::keyup(mod);
        }
    };
    try {
        if (!mod.empty()) {
            keyboard::keydown(mod);
            mod_down = true;
        }
        keyboard::keydown(main);
        key_down = true;
        hold_for(hold);
        let_go();
        return;
    } catch (const std::exception&) {
        try {
            let_go();
        } catch (const std::exception&) {
            // The fallback press below still goes out; the key it could not release stays noted as
            // held by the keyboard, whose run release lets go of it.
        }
    } catch (...) {
        try {
            let_go();
        } catch (const std::exception&) {
            // The abort that ended the hold matters more than a release that failed.
        }
        throw;
    }
    keyboard::keypress(bare);
}

std::string ensure_tab_for(std::optional<std::string_view> key) {
    const std::string normal = combat::normalize_skill_key(key.value_or(""));
    auto [bare, bar] = combat::split_skill_tab(normal);
    try {
        if (bar == 2) combat::ensure_attack_skill_tab(2);
        else if (combat::attack_skill_tab() == 2) combat::ensure_attack_skill_tab(1);
    } catch (const std::exception&) {
        // A bar switch the game did not take is not reported: the key is pressed all the same.
    }
    return bare;
}

}  // namespace corvel::buffs
