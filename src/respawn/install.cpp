// The spawn clock's answers to the modules below it (the patrol's picker, relocation and camp).
#include "patrol/camp_hooks.h"
#include "respawn/respawn.h"

namespace corvel::respawn {

void install_hooks() {
    patrol::best_camp_hook().set([](const std::string& region, long long window, const std::vector<std::string>& exclude)
                                     -> std::optional<patrol::CampSite> {
        auto site = best_camp(region, window, exclude);
        if (!site) return std::nullopt;
        return patrol::CampSite{site->cx, site->cy, site->rate_per_hour, site->n_slots};
    });
}

}  // namespace corvel::respawn
