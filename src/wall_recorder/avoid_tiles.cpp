// Tiles a route must not pass through: declared exit strips, gate tiles and learned exits.
#include <climits>
#include <exception>

#include "base/quiet.h"
#include "base/text.h"
#include "navigation/map_index.h"
#include "navigation/wall_list.h"
#include "shared_state/position.h"
#include "wall_recorder/recorder_internal.h"
#include "wall_recorder/wall_recorder.h"

namespace corvel::wall_recorder {

using internal::state;

namespace {

// The map name as the game speaks it, lower-cased: no trimming, no aliases.
std::string strip_key(const std::optional<std::string>& region) { return text::lower(region.value_or("")); }

void add_rect_tiles(TileSet& out, long long x1, long long x2, long long y1, long long y2) {
    for (long long x = x1; x <= x2; ++x)
        for (long long y = y1; y <= y2; ++y) out.insert(TilePos{static_cast<int>(x), static_cast<int>(y)});
}

FrozenTiles unite(const FrozenTiles& a, const FrozenTiles& b) {
    if (!b || b->empty()) return a ? a : internal::empty_tiles();
    if (!a || a->empty()) return b;
    auto out = std::make_shared<TileSet>(*a);
    out->insert(b->begin(), b->end());
    return out;
}

}  // namespace

void declare_exit_region(const std::optional<std::string>& region, int x0, int x1, int y0, int y1) {
    const std::string key = strip_key(region);
    const TileRect rect{std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
    auto& s = state();
    std::lock_guard g(s.avoid_mu);
    auto& strips = s.declared_avoid[key];
    if (std::find(strips.begin(), strips.end(), rect) != strips.end()) return;
    strips.push_back(rect);
    s.declared_avoid_cache.erase(key);
}

namespace detail {

FrozenTiles declared_avoid_tiles(const std::optional<std::string>& region) {
    const std::string key = strip_key(region);
    auto& s = state();
    std::vector<TileRect> strips;
    {
        std::lock_guard g(s.avoid_mu);
        auto it = s.declared_avoid.find(key);
        if (it == s.declared_avoid.end() || it->second.empty()) return internal::empty_tiles();
        if (auto c = s.declared_avoid_cache.find(key); c != s.declared_avoid_cache.end()) return c->second;
        strips = it->second;
    }
    auto tiles = std::make_shared<TileSet>();
    for (const TileRect& r : strips) add_rect_tiles(*tiles, r.x0, r.x1, r.y0, r.y1);
    FrozenTiles frozen = std::move(tiles);
    std::lock_guard g(s.avoid_mu);
    s.declared_avoid_cache[key] = frozen;  // two builders at once store equal sets
    return frozen;
}

FrozenTiles frontier_only(const FrozenTiles& learned) {
    if (!learned || learned->empty()) return learned ? learned : internal::empty_tiles();
    try {
        navigation::WallView view = navigation::wall_view();
        if (view.walls().empty()) return learned;
        auto box = view.walls().bbox();
        if (!box) return learned;  // without walls nothing can be judged
        auto open_or_edge = [&](long long x, long long y) {
            if (x < box->x0 || x > box->x1 || y < box->y0 || y > box->y1) return true;
            return view.is_wall(static_cast<int>(x), static_cast<int>(y));
        };
        auto kept = std::make_shared<TileSet>();
        for (const TilePos& t : *learned) {
            const long long x = t.x, y = t.y;
            // A real exit has a wall or the end of the map beside it; one in open ground is a mis-sample.
            if (open_or_edge(x + 1, y) || open_or_edge(x - 1, y) || open_or_edge(x, y + 1) || open_or_edge(x, y - 1))
                kept->insert(t);
        }
        return kept;
    } catch (const std::exception&) {
        quiet_error_here("wall_recorder", "filter exits to the frontier");
        return learned;
    }
}

}  // namespace detail

FrozenTiles portal_tiles(long long map_id) {
    auto& s = state();
    {
        std::lock_guard g(s.avoid_mu);
        if (auto it = s.portal_cache.find(map_id); it != s.portal_cache.end()) return it->second;
    }
    auto tiles = std::make_shared<TileSet>();
    try {
        auto table = navigation::portals_table();
        auto it = table->find(std::to_string(map_id));
        if (it != table->end())
            for (const navigation::PortalRecord& gate : it->second) add_rect_tiles(*tiles, gate.x1, gate.x2, gate.y1, gate.y2);
    } catch (const std::exception&) {
        // What was read so far stands, and is kept like a full read.
        quiet_error_here("wall_recorder", "read portal tiles");
    }
    FrozenTiles frozen = std::move(tiles);
    std::lock_guard g(s.avoid_mu);
    s.portal_cache[map_id] = frozen;
    return frozen;
}

FrozenTiles portal_tiles(std::string_view map_name) {
    std::optional<long long> id;
    try {
        id = navigation::map_id_for(map_name);
    } catch (const std::exception&) {
        quiet_error_here("wall_recorder", "map id of portal tiles");
        return internal::empty_tiles();
    }
    if (!id) return internal::empty_tiles();
    return portal_tiles(*id);
}

FrozenTiles route_avoid_tiles() {
    FrozenTiles declared = internal::empty_tiles();
    try {
        const std::string name = shared_state::current_map();
        declared = unite(detail::declared_avoid_tiles(name), portal_tiles(name));
    } catch (const std::exception&) {
        quiet_error_here("wall_recorder", "declared avoid tiles");
        declared = internal::empty_tiles();
    }
    auto& s = state();
    if (!s.enabled.load() || !detail::on_pinned_region()) return declared;
    FrozenTiles learned;
    {
        std::lock_guard g(s.rec);
        auto reg = internal::pinned();
        if (reg) {
            auto it = s.store.find(*reg);
            if (it != s.store.end() && !it->second.exits.empty())
                learned = std::make_shared<const TileSet>(it->second.exits);
        }
    }
    if (!learned) return declared;
    return unite(declared, detail::frontier_only(learned));
}

namespace detail {

std::unordered_map<std::string, std::vector<TileRect>> declared_avoid() {
    std::lock_guard g(state().avoid_mu);
    return state().declared_avoid;
}

}  // namespace detail

}  // namespace corvel::wall_recorder
