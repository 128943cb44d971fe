#include "patrol/candidates.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "patrol/farm_patrol_rules.h"
#include "patrol/heat_map.h"
#include "patrol/patrol.h"
#include "patrol/picker_hooks.h"
#include "combat/hooks.h"
#include "patrol/scoring.h"
#include "patrol/spin_hook.h"
#include "patrol/vision_bans.h"
#include "patrol/vision_deaths.h"
#include "patrol/vision_frame.h"
#include "patrol/vision_monsters.h"
#include "patrol/vision_scale.h"
#include "patrol/vision_tiles.h"
#include "patrol/walk_cost.h"

namespace corvel::patrol {

bool hunt_name_ignored(std::string_view name, const std::vector<std::string>& ignore) {
    const std::string low = text::lower(name);
    return std::any_of(ignore.begin(), ignore.end(), [&](const std::string& i) { return text::contains(low, i); });
}

bool hunt_boss_named(std::string_view name) {
    try {
        return combat::is_boss_hook()(name);
    } catch (const std::exception&) {
        quiet_error_here("hunt", "boss test");  // cannot tell: the monster stays
        return false;
    }
}

std::optional<SpinView> spin_candidates(const wire::EntitySnapshot& snap) {
    const Frame f = frame_of(snap);
    if (!f.usable()) return std::nullopt;
    SpinView v{{}, f.pi, f.pj, f.px, f.py, hunt_scale_est()};
    const double now = clock::monotonic();
    const HuntState hunt = hunt_state();
    std::vector<HuntCandidate> pool;
    for (const auto& m : snap.mobs)
        if (is_attackable_monster(m)) pool.push_back(HuntCandidate{&m, nullptr, std::nullopt, false});
    for (const auto* o : class0_monsters(snap.others)) pool.push_back(HuntCandidate{nullptr, o, std::nullopt, false});
    for (auto& c : pool) {
        const std::string_view name = c.name();
        const long long id = c.mob ? c.mob->id : c.other->id;
        if (hunt_name_ignored(name, hunt.ignore)) continue;
        if (id_banned(id, now)) continue;
        if (name_blacklisted(name)) continue;
        if (hunt_boss_named(name)) continue;
        const double d = std::hypot(c.wx() - v.pi, c.wy() - v.pj) / v.scale;
        if (mob_near_death_site(c.wx(), c.wy(), v.pi, v.pj, v.scale)) continue;
        if (species_suppressed(name)) continue;
        if (mob_in_hazard(c.wx(), c.wy(), v.pi, v.pj, v.px, v.py, v.scale)) continue;
        c.d = d;
        v.cands.push_back(c);
    }
    tag_elite_candidates(v.cands, v.px, v.py, v.pi, v.pj, v.scale, elite_tag_region(spin_leg_region().value_or("")));
    return v;
}

std::string elite_tag_region(std::string_view working_region) {
    std::string region = hunt_state().region.value_or("");
    // A hunt armed with the farm's region word ("Quarry") keys on the map that word names ("Old
    // Quarry"), as the farm call does: the spawn zones are filed under the map's own name.
    if (region.empty() || (!working_region.empty() && on_farm_map_named(text::lower(region), working_region)))
        region = std::string(working_region);
    return region;
}

bool lone_capped(const std::vector<HuntCandidate>& cands, std::string_view region) {
    const long long cap = config::get_int("hunt_lone_cap", 45);
    if (cands.size() != 1 || cap <= 0 || !(cands[0].d.value_or(0.0) > static_cast<double>(cap))) return false;
    if (region.empty()) return false;
    const HotspotMap heat = hotspots_for(region);
    return !heat.empty() && heat.total() >= HOT_MIN_KILLS;
}

std::optional<SpinPick> spin_valid_candidate(const SpinView& v) {
    if (v.cands.empty()) return std::nullopt;
    std::optional<std::string> region = spin_leg_region();
    if (!region || region->empty()) region = hunt_state().region;
    if (lone_capped(v.cands, region.value_or(""))) return std::nullopt;
    const auto walk = walk_cost_fn(v.px, v.py, v.pi, v.pj, v.scale, v.cands);
    const SpinScore score(v.cands, v.scale, walk ? &*walk : nullptr);
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(v.cands.size());
    for (std::size_t i = 0; i < v.cands.size(); ++i) order.emplace_back(score(v.cands[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto bounds = spin_leg_bounds();
    for (const auto& [s, i] : order) {
        const auto& c = v.cands[i];
        const int tx = whole_tile(v.px + (c.wx() - v.pi) / v.scale), ty = whole_tile(v.py + (c.wy() - v.pj) / v.scale);
        if (auto vt = validate_target_tile(tx, ty, bounds)) return SpinPick{c, c.d.value_or(0.0), *vt};
    }
    return std::nullopt;
}

}  // namespace corvel::patrol
