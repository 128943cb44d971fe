#include "navigation/hooks.h"

#include "base/clock.h"
#include "navigation/liveness.h"
#include "navigation/position.h"

namespace corvel::navigation {

CORVEL_HOOK(proven_walkable_hook, std::vector<TilePos>(const std::string&),
                [](const std::string&) { return std::vector<TilePos>{}; })
CORVEL_HOOK(reapply_after_load_hook, void(const std::string&), [](const std::string&) {})
CORVEL_HOOK(route_avoid_tiles_hook, std::vector<TilePos>(), [] { return std::vector<TilePos>{}; })
CORVEL_HOOK(portal_tiles_hook, std::vector<TilePos>(const std::string&),
                [](const std::string&) { return std::vector<TilePos>{}; })
CORVEL_HOOK(map_change_hook, void(const std::string&, const std::string&), [](const std::string&, const std::string&) {})
CORVEL_HOOK(leg_crossing_hook, void(const std::string&, const std::string&, TilePos),
                [](const std::string&, const std::string&, TilePos) {})
CORVEL_HOOK(edge_crossing_hook, void(const std::string&, const std::optional<std::string>&, TilePos),
                [](const std::string&, const std::optional<std::string>&, TilePos) {})
CORVEL_HOOK(learned_exits_hook, std::vector<TilePos>(const std::string&, bool),
                [](const std::string&, bool) { return std::vector<TilePos>{}; })
CORVEL_HOOK(record_walkable_hook, void(int, int), [](int, int) {})
CORVEL_HOOK(record_blocked_hook, void(int, int), [](int, int) {})
CORVEL_HOOK(hazard_rects_hook, std::vector<TileRect>(const std::string&),
                [](const std::string&) { return std::vector<TileRect>{}; })
CORVEL_HOOK(position_notify_hook, void(int, int, const std::string&), [](int, int, const std::string&) {})
CORVEL_HOOK(snap_cached_hook, std::shared_ptr<wire::EntitySnapshot>(double, bool, std::string_view),
            [](double, bool, std::string_view) { return std::shared_ptr<wire::EntitySnapshot>(); })
CORVEL_HOOK(game_signals_age_hook, std::optional<double>(), []() -> std::optional<double> {
    if (server_suspect()) return std::nullopt;
    const double t = pos_live_time();
    if (t <= 0.0) return std::nullopt;
    return clock::monotonic() - t;
})
CORVEL_HOOK(movement_stopped_hook, bool(), [] { return false; })
CORVEL_HOOK(nav_paused_hook, bool(), [] { return false; })
CORVEL_HOOK(clear_walk_stop_hook, void(), [] {})
CORVEL_HOOK(grind_active_hook, bool(), [] { return false; })
CORVEL_HOOK(repair_active_hook, bool(), [] { return false; })
CORVEL_HOOK(death_recovering_hook, bool(), [] { return false; })
CORVEL_HOOK(enable_single_target_attack_hook, void(), [] {})
CORVEL_HOOK(menu_in_front_hook, MenuInFront(), [] { return MenuInFront::none; })
CORVEL_HOOK(take_obstacle_word_hook, bool(), [] { return false; })

}  // namespace corvel::navigation
