// The spawn clock's answers to the modules below it (the patrol's picker, relocation and camp).
#include "actions/hooks.h"
#include "patrol/camp_hooks.h"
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
    actions::spawn_kill_confirmed_hook().set(
        [](long long eid, const std::string& region) { note_kill_confirmed(eid, region); });
    patrol::best_camp_hook().set([](const std::string& region, long long window, const std::vector<std::string>& exclude)
                                     -> std::optional<patrol::CampSite> {
        auto site = best_camp(region, window, exclude);
        if (!site) return std::nullopt;
        return patrol::CampSite{site->cx, site->cy, site->rate_per_hour, site->n_slots};
    });
}

}  // namespace corvel::respawn
