// Slots that share one cooldown: implicitly (the same condition and requirement) or by declaration
// (the share-cooldown switches of time-cooldown slots, merged transitively). A group keeps one clock
// and strict round-robin turns in id order.
#include <algorithm>
#include <set>
#include <string>

#include "buffs/state.h"
#include "config/config.h"

namespace corvel::buffs {

namespace {

constexpr const char* TIME = "time cooldown";

std::vector<int> sorted_ids(const Skills& members) {
    std::vector<int> ids;
    for (const auto& m : members) ids.push_back(m.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

std::pair<std::string, double> signature(const BuffSkill& skill) { return {skill.condition, skill.requirement}; }

std::optional<std::vector<int>> explicit_group(const BuffSkill& skill, const Skills& skills) {
    if (skill.condition != TIME) return std::nullopt;
    std::set<int> time_ids;
    for (const auto& s : skills)
        if (s.condition == TIME) time_ids.insert(s.id);
    std::vector<std::set<int>> declared;
    for (auto [a, b] : {std::pair{1, 2}, std::pair{1, 3}, std::pair{2, 3}}) {
        // A pair's switch is read only when both of its slots are time-cooldown slots of the list.
        if (!time_ids.count(a) || !time_ids.count(b)) continue;
        if (config::get_bool("buf_skill_" + std::to_string(a) + "_" + std::to_string(b) + "_share_cd", false))
            declared.push_back({a, b});
    }
    if (time_ids.count(1) && time_ids.count(2) && time_ids.count(3) && config::get_bool("buf_skill_1_2_3_share_cd", false))
        declared.push_back({1, 2, 3});

    std::set<int> group{skill.id};
    for (bool merged = true; merged;) {
        merged = false;
        for (const auto& set : declared) {
            const bool touches = std::any_of(set.begin(), set.end(), [&](int id) { return group.count(id) > 0; });
            const bool inside = std::all_of(set.begin(), set.end(), [&](int id) { return group.count(id) > 0; });
            if (touches && !inside) {
                group.insert(set.begin(), set.end());
                merged = true;
            }
        }
    }
    if (group.size() < 2) return std::nullopt;
    return std::vector<int>(group.begin(), group.end());
}

GroupSig group_sig(const BuffSkill& skill, const Skills& skills) {
    if (auto g = explicit_group(skill, skills)) return *g;
    return signature(skill);
}

Skills matching(const BuffSkill& skill, const Skills& skills) {
    Skills out;
    if (auto g = explicit_group(skill, skills)) {
        for (const auto& s : skills)
            if (std::find(g->begin(), g->end(), s.id) != g->end()) out.push_back(s);
        return out;
    }
    // A declared group's slots keep their clock and turn under that group: counted here as well,
    // they would hold this slot's turn for ever, since their casts never move it.
    const auto sig = signature(skill);
    for (const auto& s : skills)
        if (signature(s) == sig && (s.id == skill.id || !explicit_group(s, skills))) out.push_back(s);
    return out;
}

bool is_shared(const BuffSkill& skill, const Skills& skills) {
    if (explicit_group(skill, skills)) return true;
    if (matching(skill, skills).size() < 2) return false;
    if (skill.condition == TIME) return !config::get_bool("buf_use_both_when_available", false);
    return true;
}

bool turn_allowed(const BuffSkill& skill, const Skills& skills) {
    if (!is_shared(skill, skills)) return true;
    const std::vector<int> ids = sorted_ids(matching(skill, skills));
    const GroupSig sig = group_sig(skill, skills);
    auto& s = internal::state();
    std::lock_guard g(s.m);
    auto it = s.shared_next.find(sig);
    int next = it == s.shared_next.end() ? ids.front() : it->second;
    if (std::find(ids.begin(), ids.end(), next) == ids.end()) {
        next = ids.front();
        s.shared_next[sig] = next;
    }
    return skill.id == next;
}

void mark_used(const BuffSkill& skill, const Skills& skills, double used_at) {
    auto& s = internal::state();
    {
        std::lock_guard g(s.m);
        s.skill_last_used[skill.id] = used_at;
    }
    if (!is_shared(skill, skills)) return;
    const std::vector<int> ids = sorted_ids(matching(skill, skills));
    const GroupSig sig = group_sig(skill, skills);
    const auto pos = std::find(ids.begin(), ids.end(), skill.id);
    const std::size_t at = pos == ids.end() ? 0 : static_cast<std::size_t>(pos - ids.begin());
    std::lock_guard g(s.m);
    s.shared_last_used[sig] = used_at;
    s.shared_next[sig] = ids[(at + 1) % ids.size()];
}

}  // namespace corvel::buffs
