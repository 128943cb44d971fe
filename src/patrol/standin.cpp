// Until the hazard zones, the heat map, the elite pay test and the relocation route exist: no hazard
// is declared (no monster stands in one), no kill is counted, the elite ground never leads, and a
// relocation lap is the box's middle.
#include "patrol/elite_lead.h"
#include "patrol/heat_map.h"
#include "patrol/patrol.h"
#include "patrol/relocate_route.h"

namespace corvel::patrol {

void reset_hazard_zones() {}
bool mob_in_hazard(long long, long long, double, double, double, double, std::optional<double>, int) { return false; }

void note_kill(int, int, std::string_view) {}
HotspotMap hotspots_for(std::string_view) { return {}; }
void hot_flush() {}

bool elite_ground_earns_it(std::string_view, double, long long) { return false; }
std::vector<TilePos> elite_lead_points(std::string_view) { return {}; }

std::vector<TilePos> relocate_route(std::string_view, TilePos, int x0, int x1, int y0, int y1, int,
                                    const ExitsSource&, const std::optional<std::vector<TilePos>>&) {
    return {TilePos{(x0 + x1) / 2, (y0 + y1) / 2}};
}

}  // namespace corvel::patrol
