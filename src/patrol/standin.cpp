// Until patrol exists: no hazard zones are declared, no monster names are learned, no spawn ground
// is known, and the snapshot is read afresh for every blocking reader (no cache to share).
#include "agentlink/agentlink.h"
#include "patrol/patrol.h"
#include "patrol/snapshot_cache.h"
#include "patrol/spawn_zones.h"

namespace corvel::patrol {

void reset_hazard_zones() {}
void reset_monster_names() {}

const std::vector<SpawnZone>& spawn_zones(std::string_view) {
    static const std::vector<SpawnZone> none;
    return none;
}
std::vector<TileRect> exclusive_elite_rects(std::string_view) { return {}; }

std::shared_ptr<wire::EntitySnapshot> snap_cached(double, bool block, std::string_view) {
    if (!block) return nullptr;
    auto snap = agentlink::rpc_mobsnap();
    return snap ? std::make_shared<wire::EntitySnapshot>(std::move(*snap)) : nullptr;
}
void reset_snap_cache() {}

}  // namespace corvel::patrol
