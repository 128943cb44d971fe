#include "patrol/vision_npc.h"

#include <cmath>
#include <cstdlib>

#include "base/quiet.h"
#include "base/text.h"
#include "patrol/snapshot_cache.h"
#include "patrol/vision_frame.h"
#include "patrol/vision_scale.h"

namespace corvel::patrol {

std::optional<TilePos> npc_tile_by_name(std::string_view name, std::optional<TilePos> expect,
                                        std::optional<double> max_off) {
    const std::string want = text::lower(text::strip(name));
    if (want.empty()) return std::nullopt;
    std::shared_ptr<wire::EntitySnapshot> snap;
    try {
        snap = snap_cached(NPC_SNAPSHOT_AGE, true, "npcfind");
    } catch (const std::exception&) {
        quiet_error_here("hunt", "NPC snapshot");
    }
    if (!snap) return std::nullopt;
    const Frame f = frame_of(*snap);
    if (!f.usable()) return std::nullopt;
    const double scale = hunt_scale_est();
    const wire::OtherEntity* best = nullptr;
    double best_d = 0;
    for (const auto& o : snap->others) {
        if (!text::contains(text::lower(o.name), want)) continue;  // the entity's name is not trimmed
        const double d = std::hypot(o.wx - f.pi, o.wy - f.pj) / scale;
        if (!best || d < best_d) best = &o, best_d = d;
    }
    if (!best) return std::nullopt;
    const TilePos t{whole_tile(f.tile_x(best->wx, scale)), whole_tile(f.tile_y(best->wy, scale))};
    if (expect && max_off && std::max(std::abs(t.x - expect->x), std::abs(t.y - expect->y)) > *max_off)
        return std::nullopt;
    return t;
}

}  // namespace corvel::patrol
