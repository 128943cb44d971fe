#include "navigation/learned_exits.h"

#include <algorithm>
#include <cstdlib>

#include "base/quiet.h"
#include "base/text.h"
#include "config/config.h"
#include "navigation/hooks.h"

namespace corvel::navigation {

namespace {

// One edge: which coordinate is the edge's, whether its extreme is the least or the greatest, and
// on which side of the character the aim must lie (-1: smaller, +1: greater).
struct EdgeRule {
    bool edge_is_y;
    bool least;
    int side;
};

std::optional<EdgeRule> edge_rule(std::string_view lower) {
    if (lower == "up" || lower == "north") return EdgeRule{true, true, -1};
    if (lower == "down" || lower == "south") return EdgeRule{true, false, +1};
    if (lower == "left" || lower == "west") return EdgeRule{false, true, -1};
    if (lower == "right" || lower == "east") return EdgeRule{false, false, +1};
    return std::nullopt;
}

int chebyshev(TilePos a, int x, int y) { return std::max(std::abs(a.x - x), std::abs(a.y - y)); }

}  // namespace

int64_t cfg_int(std::string_view key, int64_t fallback) {
    try {
        return config::get_int(key, fallback);
    } catch (const std::exception&) {
        quiet_error_here("nav", "read an integer setting");
        return fallback;
    }
}

std::optional<TilePos> exit_toward(const std::vector<TilePos>& tiles, std::string_view direction, int cx, int cy,
                                   int64_t reach) {
    if (tiles.empty()) return std::nullopt;
    const auto rule = edge_rule(text::lower(direction));
    if (!rule) return std::nullopt;
    auto edge_of = [&](TilePos t) { return rule->edge_is_y ? t.y : t.x; };
    int best = edge_of(tiles.front());
    for (const TilePos& t : tiles) best = rule->least ? std::min(best, edge_of(t)) : std::max(best, edge_of(t));

    std::optional<TilePos> aim;
    for (const TilePos& t : tiles) {
        if (edge_of(t) != best) continue;
        // In line: the same column (top, bottom) or row (left, right) as the character.
        if ((rule->edge_is_y ? t.x == cx : t.y == cy)) return std::nullopt;
        if (!aim || chebyshev(t, cx, cy) < chebyshev(*aim, cx, cy)) aim = t;
    }
    if (!aim) return std::nullopt;
    const int along = rule->edge_is_y ? aim->y - cy : aim->x - cx;
    if (along * rule->side <= 0) return std::nullopt;
    if (chebyshev(*aim, cx, cy) > reach) return std::nullopt;
    return aim;
}

std::optional<TilePos> known_exit_toward(const std::string& map_name, std::string_view direction, int cx, int cy) {
    std::vector<TilePos> tiles;
    try {
        tiles = learned_exits_hook()(map_name, true);
    } catch (const std::exception&) {  // an unreadable record is "nothing learned": the edge is held as it is
        return std::nullopt;
    }
    if (tiles.empty()) return std::nullopt;
    return exit_toward(tiles, direction, cx, cy, cfg_int("exit_aim_max_tiles", EXIT_AIM_MAX_TILES));
}

}  // namespace corvel::navigation
