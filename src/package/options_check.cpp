#include "package/options_check.h"

#include <exception>

#include "actions/menu_flags.h"
#include "actions/row_walk.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "package/game_window.h"
#include "package/pump.h"
#include "procs/procs.h"
#include "shared_state/shared_state.h"
#include "speech/filter.h"

namespace corvel::package {

namespace {

constexpr const char* kTag = "settings";

bool plain_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Lower-cased, each run of other characters one blank, ends left as they are.
std::string spaced_form(std::string_view line) {
    const std::string low = text::lower(line);
    std::string out;
    out.reserve(low.size());
    bool in_run = false;
    for (char c : low) {
        if (plain_char(c)) {
            out += c;
            in_run = false;
        } else if (!in_run) {
            out += ' ';
            in_run = true;
        }
    }
    return out;
}

bool has(std::string_view s, std::string_view word) { return s.find(word) != std::string_view::npos; }

bool has_all(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (!has(s, w)) return false;
    return true;
}

}  // namespace

std::string norm_f1_line(std::string_view line) {
    std::string s = spaced_form(line);
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

std::optional<bool> f1_selected_state(std::string_view line) {
    const std::string low = text::lower(line);
    // Each negative word contains a positive one, so the negatives go first.
    for (auto neg : {"unselected", "not selected", "unchecked", "not checked"})
        if (has(low, neg)) return false;
    if (has(low, "selected") || has(low, "checked")) return true;
    return std::nullopt;
}

bool is_read_quantity_line(std::string_view line) {
    return has_all(norm_f1_line(line), {"read", "quantity", "name", "using", "items"});
}

bool is_follow_attack_swap_line(std::string_view line) {
    const std::string spaced = spaced_form(line);
    std::string compact;
    for (char c : spaced)
        if (c != ' ') compact += c;
    const bool swap = has(compact, "swaphotkeys") || has(compact, "swaphotkey") ||
                      (has(spaced, "swap") && has(spaced, "hot key"));
    return swap && has(spaced, "stationary") && has(spaced, "attack") &&
           (has(spaced, "follow") || has(spaced, "following"));
}

bool is_auto_lock_attack_skill_line(std::string_view line) {
    // The game's wording ("Automatically lock a new target when pressing an attack skill") names no
    // direction, so a direction word is not required.
    const std::string n = norm_f1_line(line);
    return (has(n, "automatically") || has(n, "automatic")) && has_all(n, {"lock", "new target", "attack skill"});
}

bool is_nvda_main_voice_line(std::string_view line) {
    const std::string n = norm_f1_line(line);
    return has_all(n, {"nvda", "main voice library"}) && !has(n, "secondary voice library");
}

bool is_nvda_secondary_voice_line(std::string_view line) {
    return has_all(norm_f1_line(line), {"nvda", "secondary voice library"});
}

bool is_read_damage_dealt_line(std::string_view line) { return has(norm_f1_line(line), "read damage dealt"); }
bool is_read_damage_taken_line(std::string_view line) { return has(norm_f1_line(line), "read damage taken"); }

std::vector<F1OptionSpec> f1_option_specs(std::string_view archetype, const std::set<std::string>& special_tags) {
    std::vector<F1OptionSpec> specs = {
        {"read_quantity", "Read quantity and name when using items", &is_read_quantity_line, true},
        {"follow_attack_swap", "Swap hot keys for follow enemy attack and stationary attack",
         &is_follow_attack_swap_line, archetype != "melee"},
        {"auto_lock_attack_skill", "Automatically lock a new target when pressing an attack skill",
         &is_auto_lock_attack_skill_line, true},
        {"nvda_main_voice", "Enable NVDA as main voice library", &is_nvda_main_voice_line, true},
        {"nvda_secondary_voice", "Enable NVDA as secondary voice library", &is_nvda_secondary_voice_line, true},
    };
    // The damage announcements matter only to the reactive skills that listen for them.
    if (special_tags.count("suppress") || special_tags.count("vengeance") || special_tags.count("pyroblast")) {
        specs.push_back({"read_damage_dealt", "Read damage dealt", &is_read_damage_dealt_line, true});
        specs.push_back({"read_damage_taken", "Read damage taken", &is_read_damage_taken_line,
                         special_tags.count("vengeance") > 0});
    }
    return specs;
}

namespace {

// One check's walk: the specs, what is settled, and the steps that share them. Every key's lines are
// read through the list walker, from that key's own press: a row the menu says after the next key
// went down would be judged as that key's, and its Enter would switch the option the cursor has
// moved on to.
class OptionsWalk {
public:
    explicit OptionsWalk(std::vector<F1OptionSpec> specs) : specs_(std::move(specs)) {}

    std::vector<std::string> missing() const {
        std::vector<std::string> out;
        for (const auto& s : specs_)
            if (!verified_.count(s.id)) out.push_back(s.label);
        return out;
    }

    void handle_line(std::string_view raw) {
        const std::string line = text::strip(raw);
        if (line.empty() || speech::is_pollution(line)) return;
        const F1OptionSpec* option = nullptr;
        for (const auto& s : specs_) {
            if (verified_.count(s.id) || !s.match(line)) continue;
            option = &s;
            break;
        }
        if (!option) return;
        const std::optional<bool> state = f1_selected_state(line);
        if (!state) {
            // Left missing: a later hearing of the line is judged again.
            logger::log(kTag, "F1 option state unclear for " + option->label + ": " + text::repr(line));
            return;
        }
        if (*state != option->desired) {
            // Enter's own answer, the option's new line, is heard out before the next key goes down,
            // so it is never taken for that key's row; it is not judged.
            if (press("enter", F1_ENTER_WAIT).stood_down) return;
            logger::log(kTag, "F1 option set: " + option->label + " -> " + text::bool_text(option->desired));
        } else {
            logger::log(kTag, "F1 option already correct: " + option->label + " (" + text::bool_text(*state) + ")");
        }
        verified_.insert(option->id);
    }

    // F1, and the lines the menu says as it opens.
    bool open(const std::string& archetype) {
        const actions::KeyRows heard = press("f1", F1_OPEN_WAIT);
        logger::log(kTag, "Checking startup F1 options for " + archetype +
                              " (swap desired=" + text::bool_text(option("follow_attack_swap").desired) + ").");
        return judge(heard);
    }

    // The walk knows no end of the menu: it stops when nothing is missing or the presses run out.
    bool scan_direction(const char* nav_key, int steps) {
        for (int i = 0; i < steps; ++i) {
            if (missing().empty()) return true;
            const double pressed = clock::monotonic();
            const actions::KeyRows heard = press(nav_key, F1_POLL);
            if (heard.stood_down) return false;
            if (judge(heard)) return true;
            // A menu that does not answer is pressed no faster than one step a key.
            if (const double left = pressed + F1_STEP_WAIT - clock::monotonic(); heard.silent() && left > 0)
                clock::sleep(left);
        }
        return false;
    }

    const F1OptionSpec& option(const std::string& id) const {
        for (const auto& s : specs_)
            if (s.id == id) return s;
        throw KeyError(id);
    }

private:
    // The key, its rows read no earlier than `sleep` after it.
    actions::KeyRows press(std::string_view key, double sleep) {
        rows_.set_sleep(sleep);
        return rows_.press(key);
    }

    bool judge(const actions::KeyRows& heard) {
        for (const std::string& row : heard.rows) handle_line(row);
        return missing().empty();
    }

    std::vector<F1OptionSpec> specs_;
    std::set<std::string> verified_;
    actions::RowWalk rows_;
};

void walk_menu(OptionsWalk& walk, const std::string& archetype) {
    if (!walk.open(archetype))
        if (!walk.scan_direction("s", F1_WALK_STEPS)) walk.scan_direction("w", F1_WALK_STEPS);
    const auto missing = walk.missing();
    if (missing.empty()) {
        config::set(F1_CHECKED_KEY, std::string("True"));
        try {
            config::save_key(F1_CHECKED_KEY, std::string("True"), "combat");
        } catch (const std::exception&) {
            quiet_error_here(kTag, "save the options-checked flag");  // the live flag still holds for this process
        }
        logger::log(kTag, "Startup F1 options verified.");
    } else {
        logger::log(kTag, "Startup F1 options incomplete; missing: " + text::join(missing, "; "));
    }
}

}  // namespace

void ensure_follow_attack_hotkey_mode() {
    if (config::get(F1_CHECKED_KEY, "False") == "True") return;
    const std::string archetype = character_type();
    std::set<std::string> tags;
    try {
        tags = procs::configured_names();
    } catch (const std::exception&) {
        quiet_error_here(kTag, "read the configured skill tags");
        tags.clear();
    }
    OptionsWalk walk(f1_option_specs(archetype, tags));

    auto pause = shared_state::background_paused();  // background threads stay off the keys
    const bool saved_suppress = actions::suppress_auto_menu_close();
    actions::set_suppress_auto_menu_close(true);  // the menu closer would Esc the options menu away

    std::exception_ptr passing;  // the exit exception (or a close failure) to pass on afterwards
    try {
        walk_menu(walk, archetype);
    } catch (const std::exception& e) {
        logger::log(kTag, std::string("Startup F1 options check failed: ") + e.what());
    } catch (...) {
        passing = std::current_exception();
    }
    try {
        keyboard::keypress("esc");
    } catch (...) {
        if (!passing) passing = std::current_exception();
    }
    pump::sleep(F1_CLOSE_WAIT);
    actions::set_suppress_auto_menu_close(saved_suppress);
    if (passing) std::rethrow_exception(passing);
}

}  // namespace corvel::package
