// The attack switches and the ignore list: values scripts and other flows set and the attack paths
// read. None of them is reset when a run starts.
#include <algorithm>

#include "combat/combat.h"
#include "combat/flags.h"
#include "combat/hooks.h"
#include "combat/state.h"
#include "base/quiet.h"
#include "base/text.h"

namespace corvel::combat {

bool attack_enabled() { return combat_state().attack_enabled.load(); }
void enable_attack() { combat_state().attack_enabled.store(true); }
void disable_attack() { combat_state().attack_enabled.store(false); }

void set_speed_attack(double seconds) { combat_state().speed_attack.store(seconds); }
double speed_attack() { return combat_state().speed_attack.load(); }
void set_attack_type(long long mode) { combat_state().attack_type.store(mode); }
long long attack_type() { return combat_state().attack_type.load(); }
void enable_melee() { combat_state().melee_enabled.store(true); }
void disable_melee() { combat_state().melee_enabled.store(false); }
bool melee_enabled() { return combat_state().melee_enabled.load(); }

void ignore_mob(const std::vector<std::string>& names) {
    CombatState& s = combat_state();
    std::lock_guard g(s.ignored_mu);
    for (const std::string& n : names) s.ignored_mobs.insert(text::lower(n));
}

void clear_ignored_mobs() {
    CombatState& s = combat_state();
    std::lock_guard g(s.ignored_mu);
    s.ignored_mobs.clear();
}

bool is_ignored(std::string_view mob_name) {
    const std::string n = text::lower(mob_name);
    CombatState& s = combat_state();
    std::lock_guard g(s.ignored_mu);
    return s.ignored_mobs.count(n) > 0;
}

bool is_service_npc(std::string_view name) {
    try {
        return service_npc_name_hook()(name);
    } catch (const std::exception&) {
        quiet_error_here("combat", "test a name for a service word");  // cannot tell: the name stays a target
        return false;
    }
}

bool is_ignored_target(std::string_view name) {
    if (is_service_npc(name)) return true;
    const std::string n = text::lower(name);
    CombatState& s = combat_state();
    std::lock_guard g(s.ignored_mu);
    return std::any_of(s.ignored_mobs.begin(), s.ignored_mobs.end(),
                       [&](const std::string& entry) { return n.find(entry) != std::string::npos; });
}

std::vector<std::string> ignored_mobs() {
    CombatState& s = combat_state();
    std::lock_guard g(s.ignored_mu);
    return {s.ignored_mobs.begin(), s.ignored_mobs.end()};
}

}  // namespace corvel::combat
