#include "actions/fusion.h"
#include "actions/bag_tabs.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "actions/coordination.h"
#include "actions/panel_summary.h"
#include "actions/panels.h"
#include "actions/public_time.h"
#include "actions/row_walk.h"
#include "actions/session_state.h"
#include "base/clock.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"
#include "shared_state/abort_pump.h"
#include "shared_state/position.h"
#include "shared_state/shared_state.h"
#include "speak/speak.h"
#include "speech/dispatch.h"
#include "speech/filter.h"
#include "speech/waiters.h"
#include "shared_state/errands.h"

namespace corvel::actions {

CORVEL_HOOK(nearest_mob_dist_hook, std::optional<double>(), []() -> std::optional<double> { return std::nullopt; })
CORVEL_HOOK(boss_check_now_hook, bool(), [] { return false; })
CORVEL_HOOK(note_bag_load_hook, void(long long, long long), [](long long, long long) {})
CORVEL_HOOK(refuse_if_no_world_hook, bool(std::string_view), [](std::string_view) { return false; })
CORVEL_HOOK(xp_card_auto_pause_hook, void(), [] {})

namespace {

const Regex& equip_line_re() {
    static const Regex& re = *new Regex(R"(\b(holding|wearing)\b)", Regex::IGNORECASE);
    return re;
}
const Regex& incarnated_re() {
    static const Regex& re = *new Regex(R"(incarnated in the form of\s*(.+?)\s*$)", Regex::IGNORECASE);
    return re;
}
const Regex& load_line_re() {
    static const Regex& re = *new Regex(R"(^\s*load\s+(\d+)\s*/\s*(\d+)\s*$)", Regex::IGNORECASE);
    return re;
}
const std::shared_ptr<const Regex>& fusion_stat_re() {
    static const auto& re =
        *new std::shared_ptr<const Regex>(speech::compile(R"(^(\d+);(\d+\.?\d*)(?:;(\d+\.?\d*))?$)"));
    return re;
}
const Regex& form_word_breaks() {
    static const Regex& re = *new Regex(R"([^a-z0-9 ]+)");
    return re;
}

void fusion_log(const std::string& message) { logger::log("fusion", message); }
void fusion_log_spoken(const std::string& message, const std::string& spoken) {
    logger::log("fusion", message, {.also_speak = true, .speak_text = spoken});
}

std::string form_text(const std::optional<std::string>& form) { return form ? text::repr(*form) : "None"; }

// The scroll from the summary line to the equipment row; the caller holds the pause and the lock.
FusionStatus scroll_to_equipment(int max_steps) {
    std::string last;
    int repeats = 0;
    // A row the panel is slow to say is listened for before the next key: read after that key it would
    // answer the wrong one.
    RowWalk walk({.key = "w", .sleep = FUSION_STEP_SETTLE, .row_wait = FUSION_STEP_SETTLE + FUSION_ROW_LISTEN});
    for (int step = 0; step < max_steps; ++step) {
        shared_state::check_abort();
        const KeyRows heard = walk.press();
        if (heard.stood_down) break;
        const std::string row = heard.silent() ? std::string() : heard.first();
        if (row.empty()) continue;  // silence is neither a repeat nor a new row
        if (auto load = load_line_re().match(row))
            if (auto units = load_units(load->group(1), load->group(2))) note_bag_load_hook()(units->first, units->second);
        try {
            note_public_time(row);
        } catch (const std::exception&) {
            // A reading that fails must not cost the mount its answer.
        }
        if (equip_line_re().search(row) && row.find(';') != std::string::npos) {
            std::optional<std::string> form;
            if (auto m = incarnated_re().search(row)) form = text::strip(m->group(1));
            fusion_log(form ? "panel: incarnated in " + text::repr(*form) : "panel: NOT incarnated");
            return {true, form};
        }
        const std::string lowered = text::lower(row);
        if (lowered == last) {
            if (++repeats >= 2) break;
        } else {
            last = lowered;
            repeats = 0;
        }
    }
    fusion_log("panel: equipment line never appeared \u2014 fusion state unknown");
    return {false, std::nullopt};
}

FusionStatus read_open_panel(int max_steps, double timeout) {
    if (!query_panel_summary(PANEL_KEY, timeout)) {
        keyboard::keypress("esc");
        clock::sleep(FUSION_REOPEN_PAUSE);
        if (!query_panel_summary(PANEL_KEY, timeout)) {
            fusion_log(fmt::format("panel: no summary line {:.0f}s after two backtick presses \u2014 fusion state unknown",
                                   timeout));
            return {false, std::nullopt};
        }
    }
    // "w" only now: outside the panel it walks the character.
    return scroll_to_equipment(max_steps);
}

}  // namespace

FusionStatus fusion_status(int max_steps) {
    if (shared_state::is_death_recovering()) return {false, std::nullopt};
    if (refuse_if_no_world_hook()("the character panel")) return {false, std::nullopt};
    const double timeout = config::get_float("fusion_panel_timeout", FUSION_PANEL_TIMEOUT);
    auto pause = shared_state::background_paused();
    std::lock_guard query(shared_state::query_lock);
    FusionStatus status;
    try {
        status = read_open_panel(max_steps, timeout);
    } catch (...) {
        try {
            ensure_no_panels();
        } catch (...) {
            // The first error is the one that leaves; this close was only a courtesy on the way out.
        }
        throw;
    }
    ensure_no_panels();
    return status;
}

std::optional<double> fusion_power(double timeout) {
    std::optional<RegexMatch> m;
    {
        std::lock_guard query(shared_state::query_lock);
        m = speech::query("t", fusion_stat_re(), timeout);
    }
    if (!m) return std::nullopt;
    return text::parse_float(m->group(2));
}

bool fusion_form_matches(std::string_view form, std::string_view name) {
    if (form.empty() || name.empty()) return true;
    auto words = [](std::string_view s) {
        return text::split_ws(form_word_breaks().sub(" ", text::lower(s)));
    };
    const std::vector<std::string> a = words(form), b = words(name);
    if (a.empty() || b.empty()) return true;
    const std::size_t k = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < k; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool fusion_bag_toggle(const std::string& name) {
    clock::sleep(FUSION_BAG_SETTLE);
    if (!nav_to_main_tab_hook()(FUSION_TAB, FUSION_TAB_TIMEOUT)) {
        fusion_log("could not reach the 'fusion beasts' bag tab");
        return false;
    }
    const std::string wanted = text::lower(name);
    std::optional<std::string> first, prev;
    int streak = 0;
    std::set<std::string> distinct;
    RowWalk walk({.key = "down", .sleep = FUSION_BAG_STEP});
    for (int press = 0; press < FUSION_BAG_STEPS; ++press) {
        shared_state::check_abort();
        const KeyRows heard = walk.press();
        if (heard.stood_down) return false;
        std::vector<std::string> rows;
        for (const std::string& r : heard.rows)
            if (!r.empty()) rows.push_back(text::lower(r));
        if (rows.empty()) continue;
        for (const std::string& r : rows) {
            if (r.find(wanted) == std::string::npos) continue;
            keyboard::keypress("rctrl");
            clock::sleep(FUSION_TOGGLE_SETTLE);
            return true;
        }
        const std::string& row = rows.front();
        if (prev && row == *prev) {
            // Under speech lag the reader can announce the same row again although the cursor moved.
            if (++streak >= FUSION_BAG_STREAK) {
                fusion_log("beast " + text::repr(name) + ": bag cursor stopped moving on " + text::repr(row) +
                           "; aborting the scan");
                return false;
            }
            continue;
        }
        streak = 0;
        prev = row;
        if (!first) {
            first = row;
        } else if (row == *first && distinct.size() >= 2) {
            fusion_log(fmt::format("beast {} not in the fusion-beasts tab (list wrapped after {} rows)", text::repr(name),
                                   distinct.size()));
            return false;
        }
        distinct.insert(row);
    }
    fusion_log("beast " + text::repr(name) + " not found (step cap)");
    return false;
}

namespace {

const char* wanted_word(bool desired) { return desired ? "mounted" : "dismounted"; }
const char* retry_word(int attempt) { return attempt == 1 ? "retrying" : "giving up"; }

// Steps up to the attempts, inside the menu pause. Returns the answer, or none when the attempts
// were spent (or the verify could not be read) and the failure back-off is due.
std::optional<bool> verified_flow(bool desired, const std::string& name) {
    auto pause = shared_state::background_paused();
    auto [found, form] = fusion_status();
    if (!found) {
        set_fb_verified(false);
        fusion_log("cannot read the fusion panel, so I will NOT press Right Ctrl on " + text::repr(name) +
                   " \u2014 it is a toggle and pressing it blind could leave the character mounted and unable to "
                   "fight. Continuing on foot.");
        return false;
    }
    bool actual = form.has_value();
    if (actual && desired && !fusion_form_matches(*form, name)) {
        fusion_log_spoken("incarnated as " + text::repr(*form) + ", but this character is configured for " +
                              text::repr(name) +
                              " \u2014 that is the WRONG beast. Dismounting so the right one can be mounted.",
                          "Wrong fusion beast: " + *form + ". Fixing it.");
        actual = false;
    }
    set_fb_mounted(actual);
    set_fb_verified(true);
    if (actual == desired) {
        set_fb_fail_state(std::nullopt);
        fusion_log(std::string("already ") + wanted_word(desired) + " (panel-verified, form=" + form_text(form) + ")");
        return true;
    }
    if (desired) {
        const double min_power = config::get_float("fusion_power_min", FUSION_POWER_MIN);
        const std::optional<double> power = fusion_power(FUSION_POWER_TIMEOUT);
        if (!power) {
            fusion_log("T probe gave no fusion power \u2014 trying to mount anyway (the panel verify below is the real gate)");
        } else if (*power < min_power) {
            fusion_log("fusion power " + text::format_g(*power) + " < " + text::format_g(min_power) + " \u2014 cannot mount " +
                       text::repr(name) + "; walking normal (will not re-check for 90s)");
            set_fb_fail_state(desired);
            set_fb_fail_until(clock::monotonic() + FUSION_POWER_BACKOFF);
            return false;
        }
    }
    try {
        if (boss_check_now_hook()()) {
            fusion_log_spoken("the tracked BOSS is up \u2014 abandoning the mount flow so the script can leave the map",
                              "Boss here. Leaving.");
            return false;
        }
    } catch (const std::exception&) {
        // No boss answer: the flow goes on as if none were up.
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::string head = fmt::format("attempt {}: ", attempt);
        if (!fusion_bag_toggle(name)) {
            fusion_log(head + "could not press Right Ctrl on " + text::repr(name) + "; " + retry_word(attempt));
            continue;
        }
        auto [seen, now_form] = fusion_status();
        if (!seen) {
            set_fb_verified(false);
            fusion_log(head + "pressed Right Ctrl on " + text::repr(name) +
                       " but the panel could not be read \u2014 NOT retrying blindly; state unknown");
            return std::nullopt;
        }
        actual = now_form.has_value();
        if (actual != desired) {
            fusion_log(head + "panel still shows the old state \u2014 re-reading once before judging (stale-read guard)");
            clock::sleep(FUSION_STALE_REREAD);
            auto [again, again_form] = fusion_status();
            if (again) {
                now_form = again_form;
                actual = now_form.has_value();
            }
        }
        if (actual && desired && !fusion_form_matches(*now_form, name)) {
            fusion_log(head + "the press mounted " + text::repr(*now_form) + ", not the configured " + text::repr(name) +
                       " \u2014 treating as a FAILED mount so the next attempt dismounts and re-scans the bag");
            actual = false;
        }
        set_fb_mounted(actual);
        set_fb_verified(true);
        if (actual == desired) {
            set_fb_fail_state(std::nullopt);
            fusion_log(std::string(desired ? "MOUNT" : "DISMOUNT") + " verified (form=" + form_text(now_form) +
                       ", map=" + text::repr(shared_state::current_map()) + ")");
            return true;
        }
        fusion_log(head + "pressed Right Ctrl on " + text::repr(name) +
                   " and the panel STILL shows the old state after a fresh read; " + retry_word(attempt));
    }
    return std::nullopt;
}

bool fast_answer(bool desired, bool& answer) {
    if (desired == fb_mounted() && fb_verified()) {
        answer = true;
        return true;
    }
    if (fb_fail_state() == desired && clock::monotonic() < fb_fail_until()) {
        answer = false;
        return true;
    }
    return false;
}

}  // namespace

bool set_fusion_beast_locked(bool desired, const std::string& name) {
    if (auto answer = verified_flow(desired, name)) return *answer;
    set_fb_fail_state(desired);
    set_fb_fail_until(clock::monotonic() + FUSION_FAIL_BACKOFF);
    speak::speak(std::string("Could not ") + (desired ? "mount" : "dismount") + " the fusion beast!");
    return false;
}

bool set_fusion_beast_body(bool mounted) {
    if (mounted) {
        try {
            const std::optional<double> d = nearest_mob_dist_hook()();
            if (d && *d <= FUSION_MOB_GUARD) {
                fusion_log(fmt::format("not mounting \u2014 a monster is {:.0f} tiles away and the game refuses "
                                       "mid-combat mounts; walking this leg instead",
                                       *d));
                return false;
            }
        } catch (const std::exception&) {
            // No distance known: the request goes on.
        }
    }
    const bool desired = mounted;
    const std::string name = text::strip(config::get("fusion_beast_name", ""));
    if (name.empty()) {
        const std::string key = text::strip(config::get("fusion_beast", ""));
        if (key.empty()) return !desired;  // nothing to ride: a dismount is done, a mount is not
        if (desired != fb_mounted()) {
            try {
                keyboard::keypress(key);
                set_fb_mounted(desired);
                fusion_log(std::string(desired ? "MOUNT" : "DISMOUNT") + " \u2014 pressed '" + key + "' (map='" +
                           shared_state::current_map() +
                           "'; UNVERIFIED legacy mode \u2014 set fusion_beast_name to enable state verification)");
            } catch (const std::exception&) {
                // The belief stays as it was; this mode never promised more than a key press.
            }
        }
        return true;
    }
    bool answer = false;
    if (fast_answer(desired, answer)) return answer;
    std::lock_guard bag(shared_state::bag_lock);
    if (fast_answer(desired, answer)) return answer;
    return set_fusion_beast_locked(desired, name);
}

CORVEL_HOOK(set_fusion_beast_hook, bool(bool), &set_fusion_beast_body)

}  // namespace corvel::actions
