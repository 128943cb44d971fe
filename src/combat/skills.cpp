// The attack skills as the settings configure them, and the skill bar that CapsLock toggles.
#include "combat/skills.h"

#include <mutex>

#include "base/state_resets.h"
#include "combat/state.h"
#include "combat/swing.h"
#include "combat/hooks.h"
#include "base/clock.h"
#include "base/interrupt.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "config/setting_row.h"
#include "keyboard/keyboard.h"
#include "speech/dispatch.h"

namespace corvel::combat {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

}  // namespace

std::string normalize_skill_key(std::string_view value) {
    const std::string key = text::lower(text::strip(value));
    if (key.empty()) return key;
    for (std::string_view tail : {"-second tab", " second tab", "-second-tab", " tab2", "@2"}) {
        if (ends_with(key, tail))
            return "tab2:" + text::strip_chars(std::string_view(key).substr(0, key.size() - tail.size()), " -:");
    }
    for (std::string_view head : {"second tab:", "second-tab:", "tab2:", "2:"}) {
        if (starts_with(key, head)) return "tab2:" + text::strip(std::string_view(key).substr(key.find(':') + 1));
    }
    return key;
}

std::pair<std::string, int> split_skill_tab(std::string_view key) {
    const std::string n = normalize_skill_key(key);
    if (starts_with(n, "tab2:")) return {n.substr(5), 2};
    return {n, 1};
}

std::optional<std::vector<AttackSkill>> configured_attack_skills() {
    std::vector<AttackSkill> slots;
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        const std::string slot = "attack_skill_" + std::to_string(n);
        std::string key = normalize_skill_key(config::get_key(slot + "_key", ""));  // a key that is no key: no slot
        if (key.empty()) continue;
        slots.push_back({std::move(key), std::max(0.0, config::get_float(slot + "_cd", 0.0))});
    }
    if (slots.empty()) return std::nullopt;

    std::string primary = normalize_skill_key(config::get_key("attack_skill_1_key", ""));
    if (primary.empty()) {
        const config::List keys = config::get_list("keys_attack", "|", {"j"});
        primary = keys.empty() ? "j" : normalize_skill_key(keys.front());
    }
    std::vector<AttackSkill> rot{{primary, 0.0}};
    rot.insert(rot.end(), slots.begin(), slots.end());
    return rot;
}

int attack_skill_tab() { return combat_state().attack_skill_tab.load(); }

bool remember_attack_skill_tab(std::string_view line) {
    const std::string t = text::lower(text::strip(line));
    int bar = 0;
    if (t.find("second tab") != std::string::npos) bar = 2;
    else if (t.find("first tab") != std::string::npos) bar = 1;
    if (bar) combat_state().attack_skill_tab.store(bar);
    return bar != 0;
}

bool ensure_attack_skill_tab(int tab, double timeout) {
    const int want = tab == 2 ? 2 : 1;
    CombatState& s = combat_state();
    if (s.attack_skill_tab.load() == want) return true;
    // Two threads toggling at once would each read the other's announcement and leave the bar
    // wrong: the second waits for the first (bounded by the first's two attempts) and then presses
    // only if the bar is still not the one it wants.
    if (!s.bar_switch.acquire(true, 2 * timeout + 2.0)) return s.attack_skill_tab.load() == want;
    std::unique_lock<Lock> held(s.bar_switch, std::adopt_lock);
    if (s.attack_skill_tab.load() == want) return true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double checkpoint = clock::monotonic();
        keyboard::keypress("capslock");
        const double deadline = clock::monotonic() + timeout;
        while (clock::monotonic() < deadline) {
            for (const speech::Utterance& u : speech::utterances_since(checkpoint))
                if (remember_attack_skill_tab(u.text)) break;
            if (s.attack_skill_tab.load() == want) break;
            interrupt::sleep(0.05);
        }
        if (s.attack_skill_tab.load() == want) return true;
    }
    return s.attack_skill_tab.load() == want;
}

void switch_bar_for(int bar) {
    if (bar == 2) ensure_attack_skill_tab(2);
    else if (attack_skill_tab() == 2) ensure_attack_skill_tab(1);
}

void reset_attack_skill_state() {
    CombatState& s = combat_state();
    {
        std::lock_guard g(s.ready_mu);
        s.attack_skill_ready.clear();
    }
    s.attack_skill_tab.store(0);
    quietly("combat", "reset the proc engine", [] { proc_reset_hook()(); });
    quietly("combat", "arm the proc engine", [] { proc_arm_hook()(); });
    release_filler();
}

CORVEL_STATE_RESETS("combat", nullptr, reset_attack_skill_state)

}  // namespace corvel::combat
