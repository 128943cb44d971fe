#include "combat/swing.h"

#include <algorithm>
#include <mutex>

#include "combat/combat.h"
#include "combat/flags.h"
#include "combat/state.h"
#include "combat/hooks.h"
#include "actions/target_line.h"
#include "base/interrupt.h"
#include "base/quiet.h"
#include "config/config.h"
#include "keyboard/keyboard.h"

namespace corvel::combat {

namespace {

// The bar rule, then the bare key.
std::string tap_skill(const std::string& key) {
    auto [bare, bar] = split_skill_tab(key);
    switch_bar_for(bar);
    keyboard::keypress(bare);
    return bare;
}

// The proc step of the all-keys model: true when a proc key was pressed (and the plain keys skip).
bool proc_swing() {
    try {
        std::string pk = proc_preempt_hook()(std::nullopt);
        if (pk.empty()) pk = proc_relentless_pick_hook()(std::nullopt);
        if (pk.empty()) pk = proc_vengeance_pick_hook()(std::nullopt);
        if (pk.empty()) return false;
        note_skill_use(tap_skill(pk));
        proc_note_press_hook()(pk);
        return true;
    } catch (const std::exception&) {
        // the plain keys go out instead, even when the proc key already went
        quiet_error_here("combat", "press a proc key");
        return false;
    }
}

bool really_down(const std::string& bare) {
    try {
        const std::vector<std::string> held = keyboard::held_keys();
        return std::find(held.begin(), held.end(), bare) != held.end();
    } catch (const std::exception&) {
        quiet_error_here("combat", "list the held keys");
        return true;  // unknown counts as down, so a swing never stacks key-downs
    }
}

}  // namespace

void do_attack(const std::vector<std::string>& keys) {
    if (const std::optional<std::vector<AttackSkill>> rot = configured_attack_skills()) {
        std::string key;
        if (config::get_bool("attack_hold_filler", false)) {
            ensure_filler_held(*rot);
            key = next_attack_skill(*rot, false);
        } else {
            key = next_attack_skill(*rot);
        }
        if (key.empty()) return;  // the held key keeps attacking
        note_skill_use(tap_skill(key));
        note_proc_press(key);
        return;
    }
    if (proc_swing()) return;
    const double pause = speed_attack();
    for (size_t i = 0; i < keys.size(); ++i) {
        keyboard::keypress(keys[i]);
        note_skill_use(keys[i]);
        if (i + 1 < keys.size() && pause > 0) interrupt::sleep(pause);
    }
}

void ensure_filler_held(const std::vector<AttackSkill>& rot) {
    const std::string bare = split_skill_tab(rot.empty() ? "j" : rot.front().key).first;
    if (bare.empty()) return;
    if (filler_held() == bare && really_down(bare)) return;
    release_filler();
    keyboard::keydown(bare);
    CombatState& s = combat_state();
    std::lock_guard g(s.filler_mu);
    s.filler_held = bare;
}

void release_filler() {
    CombatState& s = combat_state();
    std::string held;
    {
        std::lock_guard g(s.filler_mu);
        held.swap(s.filler_held);
    }
    if (held.empty()) return;
    quietly("combat", "release the held filler", [&] { keyboard::keyup(held); });
}

std::string filler_held() {
    CombatState& s = combat_state();
    std::lock_guard g(s.filler_mu);
    return s.filler_held;
}

void attack(const std::optional<std::vector<std::string>>& keys, std::optional<bool>) {
    if (!attack_enabled()) return;
    const std::vector<std::string> list = keys ? *keys : config::get_list("keys_attack", "|", {"h"});
    if (auto target = actions::get_current_target(); target && is_ignored_target(target->name)) return;
    for (const std::string& key : list) {
        keyboard::keypress(key);
        interrupt::sleep(std::max(0.0, speed_attack()));
    }
}

}  // namespace corvel::combat
