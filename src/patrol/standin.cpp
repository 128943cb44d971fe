// Until the hazard zones, the heat map, the elite pay test, the relocation route and the picker
// exist: no hazard is declared, no kill is counted, the elite ground never leads, a relocation lap
// is the box's middle, and mob hunting never comes on.
#include "patrol/candidates.h"
#include "patrol/elite_lead.h"
#include "patrol/heat_map.h"
#include "patrol/patrol.h"
#include "patrol/picker.h"
#include "patrol/relocate_route.h"

namespace corvel::patrol {

void reset_hazard_zones() {}

void note_kill(int, int, std::string_view) {}
HotspotMap hotspots_for(std::string_view) { return {}; }
void hot_flush() {}

bool elite_ground_earns_it(std::string_view, double, long long) { return false; }
std::vector<TilePos> elite_lead_points(std::string_view) { return {}; }

std::vector<TilePos> relocate_route(std::string_view, TilePos, int x0, int x1, int y0, int y1, int,
                                    const ExitsSource&, const std::optional<std::vector<TilePos>>&) {
    return {TilePos{(x0 + x1) / 2, (y0 + y1) / 2}};
}

bool enable_mob_hunt(const std::optional<std::string>&, const std::optional<std::vector<std::string>>&) {
    return false;
}
void disable_mob_hunt() {}
void spin_reset() {}
std::optional<TilePos> hunt_nearest_tile(std::string_view, const std::optional<TileRect>&) { return std::nullopt; }
std::optional<std::string> hunt_last_id() { return std::nullopt; }
std::optional<HuntPick> hunt_last_pick() { return std::nullopt; }
std::optional<TilePos> last_chest_tile() { return std::nullopt; }
void go_open_chest(std::string_view) {}
void hunt_note_result(std::string_view, bool, bool) {}
void spin_arm(std::string_view, const std::optional<HuntPick>&, const std::optional<TileRect>&,
              const std::optional<std::string>&) {}
void spin_disarm() {}
std::optional<SpinView> spin_candidates(const wire::EntitySnapshot&) { return std::nullopt; }
std::optional<std::string> spin_reason() { return std::nullopt; }

}  // namespace corvel::patrol
