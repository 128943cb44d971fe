// The attack rotation: which key one swing presses when cooldown skills are configured, and the
// ready times that keep a picked skill alone for its cooldown (carried over between fights).
#include <algorithm>
#include <mutex>
#include <set>

#include "base/state_resets.h"
#include "combat/skills.h"
#include "combat/state.h"
#include "combat/hooks.h"
#include "base/clock.h"
#include "base/quiet.h"

namespace corvel::combat {

namespace {

// A ready skill of this cooldown or longer outranks the proc engine's spender and dodge picks.
constexpr double BIG_COOLDOWN = 30.0;

struct Candidate {
    size_t pos;
    std::string key;
    double cooldown;
};

std::string record_pick(const Candidate& c, double now) {
    CombatState& s = combat_state();
    std::lock_guard g(s.ready_mu);
    s.attack_skill_ready[c.key] = now + std::max(0.0, c.cooldown);
    return c.key;
}

}  // namespace

std::string next_attack_skill(const std::vector<AttackSkill>& skills, bool filler_fallback) {
    const double now = clock::monotonic();
    const std::string primary = skills.empty() ? "j" : skills.front().key;

    std::set<std::string> special;
    try {
        std::string pk = proc_preempt_hook()(now);
        if (!pk.empty()) return pk;
        for (size_t i = 1; i < skills.size(); ++i)
            if (!skills[i].key.empty() && !proc_special_for_key_hook()(skills[i].key).empty())
                special.insert(skills[i].key);
    } catch (const std::exception&) {
        quiet_error_here("combat", "ask the proc engine for a preempt");
        special.clear();  // no key counts as special this call
    }

    std::vector<Candidate> ready;
    {
        CombatState& s = combat_state();
        std::lock_guard g(s.ready_mu);
        for (size_t i = 1; i < skills.size(); ++i) {
            const AttackSkill& sk = skills[i];
            if (sk.key.empty() || special.count(sk.key)) continue;
            auto it = s.attack_skill_ready.find(sk.key);
            if (it != s.attack_skill_ready.end() && now < it->second) continue;
            ready.push_back({i, sk.key, sk.cooldown});
        }
    }
    std::stable_sort(ready.begin(), ready.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cooldown > b.cooldown; });

    if (!ready.empty() && ready.front().cooldown >= BIG_COOLDOWN) return record_pick(ready.front(), now);

    try {
        std::string pk = proc_relentless_pick_hook()(now);
        if (!pk.empty()) return pk;
        pk = proc_vengeance_pick_hook()(now);
        if (!pk.empty()) return pk;
    } catch (const std::exception&) {
        quiet_error_here("combat", "ask the proc engine for a spender");
    }

    if (!ready.empty()) return record_pick(ready.front(), now);
    if (!filler_fallback) return "";
    return primary.empty() ? "j" : primary;
}

std::vector<std::pair<std::string, double>> attack_skill_ready() {
    CombatState& s = combat_state();
    std::lock_guard g(s.ready_mu);
    return {s.attack_skill_ready.begin(), s.attack_skill_ready.end()};
}

void reset_skill_uses() {
    CombatState& s = combat_state();
    std::lock_guard g(s.uses_mu);
    s.skill_uses.clear();
}

void note_skill_use(std::string_view key) {
    if (key.empty()) return;
    CombatState& s = combat_state();
    std::lock_guard g(s.uses_mu);
    auto it = std::find_if(s.skill_uses.begin(), s.skill_uses.end(), [&](const auto& e) { return e.first == key; });
    if (it == s.skill_uses.end()) s.skill_uses.emplace_back(std::string(key), 1);
    else ++it->second;
}

void note_proc_press(std::string_view key) {
    quietly("combat", "tell the proc engine of a press", [&] { proc_note_press_hook()(std::string(key)); });
}

std::string skill_use_summary() {
    std::vector<std::pair<std::string, long long>> uses;
    {
        CombatState& s = combat_state();
        std::lock_guard g(s.uses_mu);
        uses = s.skill_uses;
    }
    if (uses.empty()) return "";
    std::stable_sort(uses.begin(), uses.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out = " [";
    for (size_t i = 0; i < uses.size(); ++i)
        out += (i ? ", " : "") + uses[i].first + " x" + std::to_string(uses[i].second);
    return out + "]";
}

CORVEL_STATE_RESETS("combat", nullptr, reset_skill_uses)

}  // namespace corvel::combat
