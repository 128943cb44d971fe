// The debuff cleanse: a stat line with a debuff group makes a cleanse pending; the configured cleanse
// skill is cast on the character (Shift aims it at the player; held, since a tap often fails to
// complete a channelled skill); the next clean stat line confirms it.
#include "combat/cleanse.h"

#include <vector>

#include "base/state_resets.h"
#include "combat/combat.h"
#include "combat/flags.h"
#include "combat/skills.h"
#include "combat/state.h"
#include "base/clock.h"
#include "base/quiet.h"
#include "base/regex.h"
#include "base/text.h"
#include "config/config.h"
#include "keyboard/keyboard.h"
#include "logger/logger.h"

namespace corvel::combat {

namespace {

const Regex& debuff_re() {
    static const Regex& r = *new Regex(R"(\bDebuff\s+0*[1-9]\d*)", Regex::IGNORECASE);
    return r;
}

void clog(const std::string& msg) {
    quietly("combat", "log a cleanse line", [&] { logger::log("combat", msg); });
}

std::string cleanse_key() { return player_debuff_remove_key(config::get("debuff_remove_skill_key", "")); }

// A cast whose confirmation never came: heals go on, and the debuff is looked at again once the
// cooldown is over.
void expire_unconfirmed_cast(double now) {
    CombatState& s = combat_state();
    if (!s.debuff_confirm_pending.load() || now - s.debuff_cast_at.load() <= DEBUFF_CONFIRM_WAIT) return;
    s.debuff_confirm_pending.store(false);
    s.debuff_remove_pending.store(false);
    s.debuff_quiet_until.store(s.debuff_remove_ready_at.load());
    clog("debuff removal not confirmed within " + std::to_string(static_cast<int>(DEBUFF_CONFIRM_WAIT)) +
         "s \u2014 heals go on; the cleanse is tried again after its cooldown");
}

// Down and up, held for `hold`; on a failure what went down comes up and the chord is tapped instead.
void press_held(const std::string& bare, double hold) {
    std::vector<std::string> down;
    try {
        const size_t plus = bare.find('+');
        const std::vector<std::string> parts =
            plus == std::string::npos ? std::vector<std::string>{bare}
                                      : std::vector<std::string>{bare.substr(0, plus), bare.substr(plus + 1)};
        for (const std::string& k : parts) {
            keyboard::keydown(k);
            down.push_back(k);
        }
        clock::sleep(hold);
        while (!down.empty()) {
            keyboard::keyup(down.back());
            down.pop_back();
        }
    } catch (const std::exception&) {
        quiet_error_here("combat", "hold the cleanse chord");  // tapped instead, below
        while (!down.empty()) {
            quietly("combat", "release a cleanse key", [&] { keyboard::keyup(down.back()); });
            down.pop_back();
        }
        keyboard::keypress(bare);
    }
}

}  // namespace

bool debuff_present(std::string_view text) { return !text.empty() && debuff_re().search(text).has_value(); }

bool debuff_remove_pending() { return combat_state().debuff_remove_pending.load(); }
bool debuff_confirm_pending() { return combat_state().debuff_confirm_pending.load(); }

bool note_debuff_status(std::string_view text) {
    const bool present = debuff_present(text);
    // Without a cleanse skill nothing can clear a debuff, so none is recorded: a pending mark would
    // hold the health thread's heals back for the rest of the run.
    if (cleanse_key().empty()) return present;
    CombatState& s = combat_state();
    const double now = clock::monotonic();
    expire_unconfirmed_cast(now);
    if (present) {
        if (now >= s.debuff_quiet_until.load()) s.debuff_remove_pending.store(true);
    } else if (s.debuff_confirm_pending.load()) {
        s.debuff_remove_pending.store(false);
        s.debuff_confirm_pending.store(false);
        clog("debuff removal confirmed");
    }
    return present;
}

std::string player_debuff_remove_key(std::string_view key) {
    const std::string k = normalize_skill_key(key);
    if (k.empty()) return "";
    if (k.rfind("tab2:", 0) == 0) return "tab2:" + player_debuff_remove_key(k.substr(k.find(':') + 1));
    size_t start = 0;
    while (true) {
        const size_t plus = k.find('+', start);
        const std::string part = text::strip(k.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (part == "shift" || part == "lshift" || part == "rshift") return k;
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return "shift+" + k;
}

bool maybe_remove_debuff(std::string_view text) {
    if (!text.empty()) note_debuff_status(text);
    CombatState& s = combat_state();
    expire_unconfirmed_cast(clock::monotonic());
    if (!s.debuff_remove_pending.load() || s.debuff_confirm_pending.load()) return false;
    const std::string key = cleanse_key();
    if (key.empty()) return false;
    if (clock::monotonic() < s.debuff_remove_ready_at.load()) return false;
    const auto [bare, bar] = split_skill_tab(key);
    switch_bar_for(bar);
    press_held(bare, std::max(0.1, config::get_float("debuff_remove_hold_seconds", 0.35)));
    const double after = clock::monotonic();
    s.debuff_remove_ready_at.store(after + std::max(0.0, config::get_float("debuff_remove_cd", 8.0)));
    s.debuff_cast_at.store(after);
    s.debuff_confirm_pending.store(true);
    clog("debuff seen \u2014 cast the cleanse skill " + text::repr(bare));
    return true;
}

void reset_debuff_state() {
    CombatState& s = combat_state();
    s.debuff_remove_pending.store(false);
    s.debuff_confirm_pending.store(false);
    s.debuff_remove_ready_at.store(0.0);
    s.debuff_cast_at.store(0.0);
    s.debuff_quiet_until.store(0.0);
}

CORVEL_STATE_RESETS("combat", reset_debuff_state, nullptr)

}  // namespace corvel::combat
