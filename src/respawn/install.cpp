// The spawn clock's answers to the modules below it (the patrol's picker, relocation and camp).
#include "combat/hooks.h"
#include "patrol/camp_hooks.h"
#include "patrol/picker_hooks.h"
#include "patrol/relocate_hooks.h"
#include "respawn/respawn.h"

namespace corvel::respawn {

void install_hooks() {
    // Drought routes lead with the spawn points due to respawn.
    patrol::due_points_hook().set([](std::string_view region, double horizon) {
        std::vector<patrol::DueSpawn> out;
        for (auto& p : due_points(region, horizon)) out.push_back({p.x, p.y, p.eta, std::move(p.name)});
        return out;
    });
    patrol::note_due_route_hook().set([] { note_due_route(); });
    // The combat worker stamps the death of each bound entity it killed.
    combat::spawn_kill_confirmed_hook().set(
        [](long long eid, const std::string& region) { note_kill_confirmed(eid, region); });
    // Camp mode's "auto" asks for the densest cluster that regenerates.
    patrol::best_camp_hook().set([](const std::string& region, long long window, const std::vector<std::string>& exclude)
                                     -> std::optional<patrol::CampSite> {
        auto site = best_camp(region, window, exclude);
        if (!site) return std::nullopt;
        return patrol::CampSite{site->cx, site->cy, site->rate_per_hour, site->n_slots};
    });
    // The picker feeds every scan's monsters to the spawn clock.
    patrol::respawn_observe_hook().set([](const std::vector<patrol::MonsterView>& mobs, double px, double py, double pi,
                                          double pj, double scale, std::string_view region) {
        std::vector<Sighting> seen;
        seen.reserve(mobs.size());
        for (const auto& m : mobs)
            seen.push_back(Sighting{m.id, m.name, static_cast<double>(m.wx), static_cast<double>(m.wy)});
        observe(std::span<const Sighting>(seen), px, py, pi, pj, scale, region);
    });
}

}  // namespace corvel::respawn
