#include "patrol/vision_monsters.h"

#include <mutex>

#include "base/quiet.h"
#include "base/state_resets.h"
#include "base/text.h"
#include "patrol/vision_hooks.h"
#include "combat/combat.h"

namespace corvel::patrol {

CORVEL_HOOK(is_player_name_hook, bool(std::string_view), [](std::string_view n) { return combat::is_player_name(n); })

namespace {

struct VisionMonstersState {
    std::mutex mu;
    std::set<std::string> names;
    HuntState hunt;
};

VisionMonstersState& vision_monsters_state() {
    static VisionMonstersState& s = *new VisionMonstersState;
    return s;
}

}  // namespace

bool is_attackable_monster(long long id, std::string_view name, std::optional<long long> hp) {
    try {
        if (id >= 0) return false;
        const std::string nm = text::strip(name);
        const std::string low = text::lower(nm);
        if (nm.empty() || low == "unnamed") return false;
        if (text::contains(low, "belongs to")) return false;  // a pet: "<pet> belongs to <owner>"
        bool player = false;
        try {
            player = is_player_name_hook()(nm);
        } catch (const std::exception&) {
            quiet_error_here("hunt", "player name lookup");  // cannot tell: the name stays a candidate
        }
        if (player) return false;
        if (combat::is_service_npc(nm)) return false;  // a storehouse keeper may come with an ordinary HP
        return hp && *hp > 0 && *hp < NPC_HP_FLOOR;
    } catch (const std::exception&) {
        return false;  // what the rule cannot positively justify is not a monster
    }
}

bool is_attackable_monster(const wire::MobEntry& e) { return is_attackable_monster(e.id, e.name, e.hp); }
bool is_attackable_monster(const wire::OtherEntity& e) { return is_attackable_monster(e.id, e.name, e.hp); }

std::vector<const wire::OtherEntity*> class0_monsters(const std::vector<wire::OtherEntity>& others) {
    std::vector<const wire::OtherEntity*> out;
    for (const auto& o : others)
        if (is_attackable_monster(o)) out.push_back(&o);
    return out;
}

std::vector<MonsterView> monster_list(const wire::EntitySnapshot& snap) {
    std::vector<MonsterView> out;
    for (const auto& m : snap.mobs)
        if (is_attackable_monster(m)) out.push_back({m.id, m.hp, m.wx, m.wy, m.name});
    for (const auto* o : class0_monsters(snap.others)) out.push_back({o->id, o->hp, o->wx, o->wy, o->name});
    return out;
}

void declare_monsters(const std::vector<std::string>& names) {
    std::lock_guard g(vision_monsters_state().mu);
    for (const auto& n : names)
        if (auto k = text::lower(text::strip(n)); !k.empty()) vision_monsters_state().names.insert(k);
}

void note_real_monster(std::string_view name) { declare_monsters({std::string(name)}); }

void reset_monster_names() {
    std::lock_guard g(vision_monsters_state().mu);
    vision_monsters_state().names.clear();
}

std::set<std::string> monster_names() {
    std::lock_guard g(vision_monsters_state().mu);
    return vision_monsters_state().names;
}

HuntState hunt_state() {
    std::lock_guard g(vision_monsters_state().mu);
    return vision_monsters_state().hunt;
}

void set_hunt_state(const HuntState& s) {
    std::lock_guard g(vision_monsters_state().mu);
    vision_monsters_state().hunt = s;
}

bool hunt_enabled() {
    std::lock_guard g(vision_monsters_state().mu);
    return vision_monsters_state().hunt.enabled;
}

CORVEL_STATE_RESETS("patrol", reset_monster_names, nullptr)

}  // namespace corvel::patrol
