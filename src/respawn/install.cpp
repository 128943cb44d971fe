// The spawn clock's answers to the modules below it (the patrol's picker, relocation and camp).
#include "patrol/picker_hooks.h"
#include "respawn/respawn.h"

namespace corvel::respawn {

void install_hooks() {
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
